// Sound mixing: rate conversion, overlap, clipping, voice limit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/mixer.h"

namespace {

eng::Sound sound(int rate, std::vector<int16_t> samples) {
  eng::Sound s;
  s.sampleRate = rate;
  s.samples = std::move(samples);
  return s;
}

std::vector<int16_t> mix(eng::sdl::Mixer& m, size_t n) {
  // Filled with -1 so that expected zeros prove Mix wrote silence and did not just leave the
  // buffer alone.
  std::vector<int16_t> out(n, -1);
  m.Mix(out.data(), n);
  return out;
}

TEST(Mixer, ConvertsRateAndAppliesVolume) {
  eng::sdl::Mixer m(44100);
  auto v = m.Prepare(sound(22050, {0, 1000, 2000}), 0.5f);
  // Doubling the rate puts a midpoint after each sample, and volume 0.5 halves it all. The last
  // sample has no successor, so it is repeated.
  EXPECT_EQ(v.samples, (std::vector<float>{0, 250, 500, 750, 1000, 1000}));
  EXPECT_TRUE(m.Prepare(sound(22050, {1000}), 0).samples.empty());
  EXPECT_TRUE(m.Prepare(sound(0, {1000}), 1).samples.empty());
}

TEST(Mixer, OverlappingSoundsAddUpAndClip) {
  eng::sdl::Mixer m(8000);
  m.Add(m.Prepare(sound(8000, {1000, 30000, -30000}), 1));
  m.Add(m.Prepare(sound(8000, {500, 30000, -30000, 7}), 1));
  // 1000 + 500 is 1500; 30000 + 30000 exceeds 16 bits and is held at 32767.
  EXPECT_EQ(mix(m, 2), (std::vector<int16_t>{1500, 32767}));
  EXPECT_EQ(mix(m, 3), (std::vector<int16_t>{-32768, 7, 0}));  // silence once both end
  EXPECT_EQ(m.playing(), 0u);
}

TEST(Mixer, TheOldestVoiceStopsWhenAllSlotsAreTaken) {
  eng::sdl::Mixer m(8000, 2);
  for (int16_t level : {100, 20, 3}) m.Add(m.Prepare(sound(8000, {level, level}), 1));
  EXPECT_EQ(m.playing(), 2u);
  // The voice at 100 gave up its slot to the third, leaving 20 + 3.
  EXPECT_EQ(mix(m, 1), (std::vector<int16_t>{23}));
}

}  // namespace
