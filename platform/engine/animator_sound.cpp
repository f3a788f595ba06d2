// The animator (named states sampled every frame) and sound sources.
#include <algorithm>
#include <cmath>

#include "services/engine.h"

namespace eng {

void Animator::Play(const std::string& state) {
  auto it = states.find(state);
  if (it == states.end()) {
    Log("Animator: no state " + state);
    return;
  }
  current_ = state;
  time_ = 0;
  playing_ = true;
  if (it->second.sample) it->second.sample(*gameObject(), 0);
}

void Animator::Stop() { playing_ = false; }

float Animator::stateLength(const std::string& state) const {
  auto it = states.find(state);
  return it == states.end() ? 0.f : it->second.length;
}

void Animator::Update() {
  if (!playing_) return;
  auto it = states.find(current_);
  if (it == states.end()) {
    playing_ = false;
    return;
  }
  auto& st = it->second;
  time_ += device().deltaTime() * speed;
  if (time_ >= st.length) {
    if (st.loop && st.length > 0) {
      time_ = std::fmod(time_, st.length);
      if (st.sample) st.sample(*gameObject(), time_);
      return;
    }
    time_ = st.length;
    playing_ = false;
    if (st.sample) st.sample(*gameObject(), st.length);
    std::string ended = current_;
    onStateEnd.Invoke(ended);
    return;
  }
  if (st.sample) st.sample(*gameObject(), time_);
}

void Animator::OnDisable() { playing_ = false; }

namespace {
void playOnSpeakers(Device& d, const Sound& s, float volume) {
  if (d.hooks.playSound && d.masterVolume > 0) d.hooks.playSound(s, volume * d.masterVolume);
}
}  // namespace

void AudioSource::Play() {
  if (!clip) return;
  ++playCount_;
  playOnSpeakers(device(), *clip, volume);
  endsAt_ = loop ? 1e300 : device().realTimeAsDouble() + clip->length();
}

void AudioSource::PlayOneShot(SoundPtr sound) {
  if (!sound) return;
  ++playCount_;
  playOnSpeakers(device(), *sound, volume);
  endsAt_ = std::max(endsAt_, device().realTimeAsDouble() + sound->length());
}

void AudioSource::Stop() { endsAt_ = -1; }
bool AudioSource::isPlaying() const { return endsAt_ > device().realTimeAsDouble(); }

}  // namespace eng
