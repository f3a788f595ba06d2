/*
 * Resamples sounds to the output rate, then sums the playing ones into one mono stream. Prepare
 * only reads the rate, while Add and Mix change the voice list and must not overlap.
 */
#include "platform/sdl/mixer.h"

#include <algorithm>
#include <cmath>

namespace eng::sdl {

Mixer::Mixer(int outputRate, size_t maxVoices) : rate_(outputRate > 0 ? outputRate : 44100), maxVoices_(std::max<size_t>(1, maxVoices)) {}

Mixer::Voice Mixer::Prepare(const Sound& sound, float volume) const {
  Voice v;
  // Written as !(volume > 0) so that a NaN volume also gives an empty voice, which Add drops.
  if (sound.samples.empty() || sound.sampleRate <= 0 || !(volume > 0)) return v;
  const auto& in = sound.samples;
  // Input samples per output sample: 22050 Hz into 44100 gives 0.5, so 100 samples become 200.
  const double step = double(sound.sampleRate) / double(rate_);
  const size_t outCount = size_t(std::ceil(double(in.size()) / step));
  v.samples.resize(outCount);
  for (size_t i = 0; i < outCount; ++i) {
    // Linear interpolation between the two nearest input samples.
    double at = double(i) * step;
    size_t k = std::min(size_t(at), in.size() - 1);
    size_t k1 = std::min(k + 1, in.size() - 1);
    double frac = at - double(k);
    v.samples[i] = float((in[k] + (in[k1] - in[k]) * frac) * volume);
  }
  return v;
}

void Mixer::Add(Voice voice) {
  if (voice.samples.empty()) return;
  if (voices_.size() >= maxVoices_) voices_.erase(voices_.begin());
  voices_.push_back(std::move(voice));
}

void Mixer::Mix(int16_t* out, size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (auto& v : voices_)
      if (v.position < v.samples.size()) sum += v.samples[v.position++];
    out[i] = int16_t(std::clamp(std::lround(sum), -32768L, 32767L));
  }
  std::erase_if(voices_, [](const Voice& v) { return v.position >= v.samples.size(); });
}

}  // namespace eng::sdl
