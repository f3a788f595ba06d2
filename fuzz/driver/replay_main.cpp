// A stand-in for libFuzzer in ordinary builds: runs every file of the given corpus folders,
// then a number of inputs made by mutating them (or random bytes when there are none), from a
// fixed seed so that a failure comes back on the next run. Options: --runs N, --seed S,
// --max-len BYTES.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes mutate(const std::vector<Bytes>& corpus, std::mt19937_64& rng, size_t maxLen) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  Bytes out = corpus.empty() ? Bytes() : corpus[pick(corpus.size())];
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!out.empty()) out[pick(out.size())] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:  // set a byte to a value that often matters
        if (!out.empty()) {
          static const uint8_t special[] = {0x00, 0x7f, 0x80, 0xff, 0xc0, 0xc1, 0xdc, 0xdd, 0xde, 0xdf, 0xd9, 0xdb, ';', ',', '"', '{', '['};
          out[pick(out.size())] = special[pick(sizeof special)];
        }
        break;
      case 2:  // insert random bytes
        for (size_t k = 1 + pick(8), at = pick(out.size() + 1); k > 0; --k) out.insert(out.begin() + long(at), uint8_t(rng()));
        break;
      case 3:  // erase a run
        if (!out.empty()) {
          size_t at = pick(out.size()), n = 1 + pick(std::min<size_t>(16, out.size() - at));
          out.erase(out.begin() + long(at), out.begin() + long(std::min(out.size(), at + n)));
        }
        break;
      case 4:  // splice in a piece of another input
        if (!corpus.empty()) {
          const Bytes& other = corpus[pick(corpus.size())];
          if (!other.empty()) {
            size_t from = pick(other.size()), n = 1 + pick(other.size() - from);
            out.insert(out.begin() + long(pick(out.size() + 1)), other.begin() + long(from), other.begin() + long(from + n));
          }
        }
        break;
      case 5:  // repeat a run (deep nesting, long lists)
        if (!out.empty()) {
          size_t at = pick(out.size()), n = 1 + pick(std::min<size_t>(4, out.size() - at));
          Bytes run(out.begin() + long(at), out.begin() + long(at + n));
          for (size_t k = pick(64); k > 0; --k) out.insert(out.begin() + long(at), run.begin(), run.end());
        }
        break;
    }
  }
  if (out.size() > maxLen) out.resize(maxLen);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  uint64_t seed = 1;
  size_t maxLen = 4096;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atol(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--max-len" && i + 1 < argc) {
      maxLen = size_t(std::atol(argv[++i]));
    } else if (std::filesystem::is_directory(a)) {
      for (auto& e : std::filesystem::directory_iterator(a))
        if (e.is_regular_file()) corpus.push_back(readFile(e.path()));
    } else if (std::filesystem::is_regular_file(a)) {
      corpus.push_back(readFile(a));
    } else {
      std::fprintf(stderr, "no such option, folder or file: %s\n", a.c_str());
      return 2;
    }
  }
  for (auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  std::mt19937_64 rng(seed);
  for (long r = 0; r < runs; ++r) {
    Bytes input = mutate(corpus, rng, maxLen);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu corpus inputs and %ld mutated ones ran\n", corpus.size(), runs);
  return 0;
}
