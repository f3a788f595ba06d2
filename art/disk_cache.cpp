// Pictures kept on disk: one file per picture in <cache folder>/pictures/<version>/, where the
// version is the build ID of the program that drew it, so that a change to the drawing code
// (any rebuild) starts a new set and never shows a stale picture. Files are raw RGBA: reading
// one is a copy, with no decoding.
#include "art/disk_cache.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "art/art.h"
#include "art/detail.h"
#include "services/hex.h"

namespace art {

namespace {

constexpr char kMagic[8] = {'P', 'V', 'P', 'I', 'C', 'T', '1', '\n'};
constexpr uint32_t kMaxText = 4096, kMaxSide = 8192;

std::mutex g_mutex;
std::string g_folder;  // empty: no disk cache
std::atomic<uint64_t> g_tempCounter{0};

// The GNU build ID of the loaded object that holds this code, as hex; empty when it has none.
std::string BuildId() {
  struct Search {
    uintptr_t address;
    std::string id;
  } search{reinterpret_cast<uintptr_t>(&BuildId), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          auto& ph = info->dlpi_phdr[i];
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD && s->address >= start && s->address < start + ph.p_memsz) holds = true;
        }
        if (!holds) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          auto* end = p + ph.p_memsz;
          while (p + sizeof(ElfW(Nhdr)) <= end) {
            auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const uint8_t* name = p + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              s->id = srv::HexEncode(desc, note->n_descsz);
              return 1;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;
      },
      &search);
  return search.id;
}

// FNV-1a: file names only; the file holds the whole key, which is checked on reading.
std::string FileName(const std::string& key) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx.rgba", static_cast<unsigned long long>(h));
  return buf;
}

std::string Folder() {
  std::lock_guard lock(g_mutex);
  return g_folder;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 255);
}

bool GetU32(std::ifstream& in, uint32_t& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool GetText(std::ifstream& in, std::string& text) {
  uint32_t n = 0;
  if (!GetU32(in, n) || n > kMaxText) return false;
  text.resize(n);
  return bool(in.read(text.data(), n));
}

}  // namespace

bool UseDiskCache(const std::string& cacheFolder) {
  std::string id = BuildId();
  if (id.empty() || cacheFolder.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = fs::path(cacheFolder) / "pictures";
  fs::path mine = root / id;
  fs::create_directories(mine, ec);
  if (ec) return false;
  // Sets drawn by other builds are of no further use.
  for (auto& entry : fs::directory_iterator(root, ec))
    if (entry.path().filename() != id) fs::remove_all(entry.path(), ec);
  std::lock_guard lock(g_mutex);
  g_folder = mine.string();
  return true;
}

namespace detail {

eng::PicturePtr LoadKept(const std::string& key) {
  std::string folder = Folder();
  if (folder.empty()) return nullptr;
  std::ifstream in(std::filesystem::path(folder) / FileName(key), std::ios::binary);
  if (!in) return nullptr;
  char magic[8];
  std::string storedKey, name;
  uint32_t w = 0, h = 0;
  if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !GetText(in, storedKey) || storedKey != key ||
      !GetText(in, name) || !GetU32(in, w) || !GetU32(in, h) || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
    return nullptr;
  auto pic = std::make_shared<eng::Picture>();
  pic->width = int(w);
  pic->height = int(h);
  pic->name = std::move(name);
  pic->rgba.resize(size_t(w) * h * 4);
  if (!in.read(reinterpret_cast<char*>(pic->rgba.data()), std::streamsize(pic->rgba.size()))) return nullptr;
  if (in.peek() != std::char_traits<char>::eof()) return nullptr;  // not the file we wrote
  return pic;
}

void Keep(const std::string& key, const eng::Picture& picture) {
  std::string folder = Folder();
  if (folder.empty() || key.size() > kMaxText || picture.name.size() > kMaxText || picture.width <= 0 ||
      picture.height <= 0 || picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4)
    return;
  std::string head(kMagic, 8);
  PutU32(head, uint32_t(key.size()));
  head += key;
  PutU32(head, uint32_t(picture.name.size()));
  head += picture.name;
  PutU32(head, uint32_t(picture.width));
  PutU32(head, uint32_t(picture.height));
  namespace fs = std::filesystem;
  fs::path target = fs::path(folder) / FileName(key);
  // Written beside it and renamed: another process never reads half a file.
  fs::path temp = target;
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(g_tempCounter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(head.data(), std::streamsize(head.size()));
    out.write(reinterpret_cast<const char*>(picture.rgba.data()), std::streamsize(picture.rgba.size()));
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace detail

eng::PicturePtr CachedPicture(const std::string& key, const std::function<eng::PicturePtr()>& draw) {
  return detail::Cached(key, draw);
}

}  // namespace art
