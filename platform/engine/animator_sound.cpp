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
  setPlaying(true);
  // The first pose is applied right away, without waiting for the next Update. An unknown state
  // returns earlier and leaves the current one running.
  if (it->second.sample) it->second.sample(*gameObject(), 0);
}

void Animator::Stop() { setPlaying(false); }

float Animator::stateLength(const std::string& state) const {
  auto it = states.find(state);
  return it == states.end() ? 0.f : it->second.length;
}

void Animator::Update() {
  if (!playing_) return;
  auto it = states.find(current_);
  if (it == states.end()) {
    setPlaying(false);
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
    // Playing goes off before the listeners run, so a listener that calls Play for a follow-up
    // state is not switched off again here.
    setPlaying(false);
    if (st.sample) st.sample(*gameObject(), st.length);
    // A listener's Play overwrites current_, so the event carries a copy of the name.
    std::string ended = current_;
    onStateEnd.Invoke(ended);
    return;
  }
  if (st.sample) st.sample(*gameObject(), time_);
}

void Animator::OnDisable() { setPlaying(false); }

// A pose-only state is idle up to the frame on which it ends; any other playing state never is.
int Animator::IdleFrames(float gameDelta, int most) const {
  if (!playing_) return most;
  auto it = states.find(current_);
  // A state that is gone from the map answers 0, so that Update gets to run and switch playing
  // off.
  if (it == states.end() || !it->second.poseOnly) return 0;
  const auto& st = it->second;
  if (st.loop && st.length > 0) return most;
  float t = time_;
  // With length 1, time 0.5 and steps of 0.2, the times 0.7 and 0.9 are idle and 1.1 ends the
  // state, so the answer is 2.
  for (int k = 0; k < most; ++k) {
    t += gameDelta * speed;
    if (t >= st.length) return k;
  }
  return most;
}

// The time moves as Update moves it, frame by frame; the pose is taken once, at the end.
void Animator::SkipFrames(int frames, float gameDelta) {
  // Nothing here ends a state or fires onStateEnd; that is left to Update. Pass no more frames
  // than IdleFrames allowed for the same gameDelta.
  if (!playing_) return;
  auto it = states.find(current_);
  if (it == states.end()) return;
  const auto& st = it->second;
  for (int k = 0; k < frames; ++k) {
    // Repeated addition rounds as Update's does; one multiplication by frames could land on
    // another float.
    time_ += gameDelta * speed;
    if (time_ >= st.length && st.loop && st.length > 0) time_ = std::fmod(time_, st.length);
  }
  if (st.sample) st.sample(*gameObject(), time_);
}

namespace {
void playOnSpeakers(Device& d, const Sound& s, float volume) {
  if (d.hooks.playSound && d.masterVolume > 0) d.hooks.playSound(s, volume * d.masterVolume);
}
}  // namespace

void AudioSource::Play() {
  if (!clip) return;
  ++playCount_;
  playOnSpeakers(device(), *clip, volume);
  // A looping clip gets an end time that the clock will not reach, so isPlaying holds until Stop
  // or a new Play.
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
