/*
 * Keeps int and string values by key in memory and mirrors them to a JSON file. The FileStore
 * constructor loads the file once; after that each set or delete changes the in-memory map first
 * and then has Save write the whole map out again. The folder functions at the end work out a
 * separate data and cache directory for each profile.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "platform/engine/memory_store.h"

namespace eng {

int MemoryStore::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // A key that holds a string gives the fallback here; nothing is converted.
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return fallback;
}

std::string MemoryStore::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return fallback;
}

FileStore::FileStore(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened, such as on a first run, leaves the store empty and clean_
  // untouched.
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  // With false as the last argument, malformed text yields a discarded value instead of an
  // exception.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    // Stays false until a Save succeeds.
    clean_ = false;
    return;
  }
  if (auto it = j.find("ints"); it != j.end() && it->is_object())
    for (auto& [k, v] : it->items())
      if (v.is_number_integer()) values_[k] = v.get<int>();
  if (auto it = j.find("strings"); it != j.end() && it->is_object())
    for (auto& [k, v] : it->items())
      if (v.is_string()) values_[k] = v.get<std::string>();
}

void FileStore::SetInt(const std::string& key, int value) {
  MemoryStore::SetInt(key, value);
  Save();
}
void FileStore::SetString(const std::string& key, const std::string& value) {
  MemoryStore::SetString(key, value);
  Save();
}
void FileStore::DeleteKey(const std::string& key) {
  MemoryStore::DeleteKey(key);
  Save();
}
void FileStore::DeleteAll() {
  MemoryStore::DeleteAll();
  Save();
}

void FileStore::Save() {
  nlohmann::json ints = nlohmann::json::object(), strings = nlohmann::json::object();
  for (auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v))
      ints[k] = *i;
    else
      strings[k] = std::get<std::string>(v);
  }
  std::string text = nlohmann::json{{"ints", ints}, {"strings", strings}}.dump(1);
  std::filesystem::path p(path_);
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // The temporary file sits beside the target, so the rename below stays in one directory and
  // swaps the old content for the new in one step.
  std::string tmp = path_ + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    Log("Store: cannot write " + tmp);
    return;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before "&& ok" so that it runs even after an earlier failure; fclose must be
  // reached either way or the handle would leak.
  ok = std::fflush(f) == 0 && ok;
  // Data goes to disk before the rename, so the final name does not point at unwritten content
  // after a crash.
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
    Log("Store: cannot save " + path_);
    std::remove(tmp.c_str());
    return;
  }
  clean_ = true;
}

namespace {
// <XDG variable, or ~/<fallback>>/parvani/<profile>, created when missing.
std::string ProfileFolder(const char* xdgVariable, const char* homeFallback, const std::string& profile) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / homeFallback;
  else
    base = std::filesystem::temp_directory_path();
  // Profile names become folder names: keep them to a safe alphabet.
  std::string safe;
  // Dots and slashes are dropped, so "../x y" becomes "xy" and cannot lead out of the folder.
  for (char c : profile)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') safe += c;
  if (safe.empty()) safe = "default";
  auto dir = base / "parvani" / safe;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}
}  // namespace

std::string ProfileDataFolder(const std::string& profile) { return ProfileFolder("XDG_DATA_HOME", ".local/share", profile); }

std::string ProfileCacheFolder(const std::string& profile) { return ProfileFolder("XDG_CACHE_HOME", ".cache", profile); }

}  // namespace eng
