/*
 * Computes each sound from a formula of time, so the board needs no sound files. The public
 * functions pass their formulas to synth, which samples them at kRate and stores 16-bit values;
 * dying exponentials give the clicks and notes their shape.
 */
#include "scenes/board/board_sounds.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace board_scene {

namespace {

constexpr int kRate = 22050;

// Samples `seconds` of f(t) in [-1, 1].
eng::SoundPtr synth(std::string name, float seconds, const std::function<float(float)>& f) {
  auto s = std::make_shared<eng::Sound>();
  s->sampleRate = kRate;
  s->name = std::move(name);
  int n = int(seconds * kRate);
  s->samples.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Clamping first keeps the product within plus or minus 30000, inside the range of int16_t.
    float v = std::clamp(f(float(i) / kRate), -1.f, 1.f);
    s->samples[size_t(i)] = int16_t(v * 30000.f);
  }
  return s;
}

float tone(float t, float hz) { return std::sin(2.f * float(M_PI) * hz * t); }

// A cheap deterministic noise for the dice rattle.
float noise(int i) {
  uint32_t x = uint32_t(i) * 2654435761u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  // The low 16 bits map 0 to -1 and 65535 to just under 1.
  return float(x & 0xffff) / 32768.f - 1.f;
}

}  // namespace

std::vector<eng::SoundPtr> StepSounds() {
  std::vector<eng::SoundPtr> out;
  for (float hz : {880.f, 990.f, 1100.f})
    out.push_back(synth("step", 0.06f, [hz](float t) { return 0.6f * tone(t, hz) * std::exp(-t * 60.f); }));
  return out;
}

eng::SoundPtr KilledPawnSound() {
  return synth("killed", 0.35f, [](float t) {
    float hz = 620.f - 1100.f * t;  // falling
    return 0.5f * tone(t, hz) * std::exp(-t * 4.f);
  });
}

eng::SoundPtr InHomeSound() {
  return synth("in_home", 0.45f, [](float t) {
    float hz = t < 0.15f ? 523.f : t < 0.3f ? 659.f : 784.f;  // a rising chord, note by note
    // fmod starts the decay again every 0.15 seconds, just as each new pitch begins.
    return 0.45f * tone(t, hz) * std::exp(-std::fmod(t, 0.15f) * 12.f);
  });
}

eng::SoundPtr DiceRollSound() {
  return synth("dice", 0.4f, [](float t) {
    int i = int(t * kRate);
    // Five bursts in 0.4 seconds, one every 0.08, each nearly silent before the next.
    float burst = std::exp(-std::fmod(t, 0.08f) * 50.f);
    return 0.4f * noise(i) * burst;
  });
}

}  // namespace board_scene
