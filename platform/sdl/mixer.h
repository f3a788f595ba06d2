// Mixes the sounds the game plays into one mono stream for the speakers. Pure code: the
// presenter feeds it from the audio callback, with the audio device locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/engine.h"

namespace eng::sdl {

class Mixer {
 public:
  // A sound converted to the output rate, with its volume applied.
  struct Voice {
    std::vector<float> samples;
    size_t position = 0;
  };

  explicit Mixer(int outputRate = 44100, size_t maxVoices = 24);
  int outputRate() const { return rate_; }

  // Conversion is separate from Add so that it can run outside the audio lock.
  Voice Prepare(const Sound& sound, float volume) const;
  // Starts a voice; when all slots are taken the oldest voice stops.
  void Add(Voice voice);
  // Writes `frames` samples: the sum of the playing voices, clipped to 16 bits.
  void Mix(int16_t* out, size_t frames);
  size_t playing() const { return voices_.size(); }

 private:
  int rate_;
  size_t maxVoices_;
  std::vector<Voice> voices_;
};

}  // namespace eng::sdl
