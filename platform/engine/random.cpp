// Random numbers: xoshiro256** seeded by splitmix64, the same sequence on every machine.
#include <cstdint>

#include "services/engine.h"

namespace eng {

// Seed fills the state s_ from one number, NextU64 steps that state, and both Range overloads draw
// from NextU64, so each draw moves one shared sequence on. The same seed and the same order of
// calls give the same values.
void Random::Seed(uint64_t seed) {
  uint64_t z = seed;
  for (auto& s : s_) {
    z += 0x9e3779b97f4a7c15ULL;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    s = x ^ (x >> 31);
  }
}

uint64_t Random::NextU64() {
  auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
  // An empty or reversed range returns its lower bound without drawing, so the sequence does not
  // move.
  if (maxExclusive <= minInclusive) return minInclusive;
  uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
  // Rejection keeps the draw uniform.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t v;
  do v = NextU64(); while (v >= limit);
  return int(int64_t(minInclusive) + int64_t(v % span));
}

float Random::Range(float minInclusive, float maxInclusive) {
  // The top 53 bits fit a double exactly; all ones gives exactly 1.
  double u = double(NextU64() >> 11) / double((1ULL << 53) - 1);  // [0, 1]
  return float(minInclusive + (maxInclusive - minInclusive) * u);
}

}  // namespace eng
