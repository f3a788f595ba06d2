// Synthesized sounds: sines with envelopes and filtered noise bursts, mixed in floats and
// normalised so that no sample clips.
#include <array>
#include <cmath>

#include "art/art.h"
#include "art/detail.h"

namespace art {

namespace {

// Samples per second, for both the buffers and the finished sounds.
constexpr int kRate = 22050;
constexpr float kTwoPi = 6.2831853f;
constexpr float kPeak = 0.8f;  // of full scale

// Mixes one sound in a float buffer. Construct it with the full length, add notes in any overlap
// with Tone and Noise, then call Finish once, since Finish fades the buffer in place. Levels may
// pass 1 while mixing because Finish rescales everything, so amp only sets the balance between
// notes of one sound.
class Synth {
 public:
  explicit Synth(float seconds) : buf_(size_t(std::ceil(seconds * kRate)), 0.f) {}

  // A tone from `start` for `length` seconds: frequency gliding from f0 to f1, a fast attack
  // and an exponential decay (`decay` seconds to fall to about a third), plus `harmonics`
  // overtones at falling strength.
  void Tone(float start, float length, float f0, float f1, float amp, float decay, int harmonics = 0, float attack = 0.004f) {
    size_t s0 = Index(start), n = Index(length);
    float phase = 0;
    // A note that runs past the buffer is cut off there; it does not lengthen the sound.
    for (size_t i = 0; i < n && s0 + i < buf_.size(); ++i) {
      float t = float(i) / kRate, u = t / length;
      float f = f0 + (f1 - f0) * u;
      // The phase is summed sample by sample so that the wave stays continuous while the frequency
      // glides.
      phase += kTwoPi * f / kRate;
      float v = std::sin(phase);
      // Overtone h has the strength 1.5 / h²: 0.375 for the second and about 0.167 for the third.
      // harmonics = 2 adds these two.
      for (int h = 2; h <= harmonics + 1; ++h) v += std::sin(phase * float(h)) / float(h * h) * 1.5f;
      // Three factors: a linear rise over attack, the exponential decay, and a release that
      // reaches zero at length even if the decay has not. attack and decay both divide, so they
      // must be above zero.
      float env = std::min(1.f, t / attack) * std::exp(-t / decay) * Release(t, length);
      buf_[s0 + i] += amp * env * v;
    }
  }

  // A burst of noise through a two-pole resonant band filter around `centre` Hz.
  void Noise(float start, float length, float centre, float q, float amp, float decay) {
    size_t s0 = Index(start), n = Index(length);
    // w is the centre frequency as an angle per sample and r the filter's feedback radius. A
    // higher q brings r closer to 1, for a narrower band that rings longer; 400 Hz with q = 1.5
    // gives r of about 0.963. r stays below 1 for positive q and centre, so the ringing dies out.
    float w = kTwoPi * centre / kRate, r = std::exp(-w / (2 * q));
    float a1 = 2 * r * std::cos(w), a2 = -r * r, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n && s0 + i < buf_.size(); ++i) {
      float t = float(i) / kRate;
      float x = NextNoise();
      // The two earlier outputs feed back into the new one. They start at zero for each burst, and
      // the factor 1 - r holds the level down as the resonance sharpens.
      float y = x * (1 - r) + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      float env = std::min(1.f, t / 0.001f) * std::exp(-t / decay) * Release(t, length);
      buf_[s0 + i] += amp * env * y * 3.f;
    }
  }

  eng::SoundPtr Finish(std::string name) {
    // Short fades at both ends so that the sound starts and stops without a click.
    size_t fade = std::min(buf_.size() / 4, size_t(kRate * 0.003f));
    for (size_t i = 0; i < fade; ++i) {
      float g = float(i) / float(fade);
      buf_[i] *= g;
      buf_[buf_.size() - 1 - i] *= g;
    }
    // Measured after the fades, so the gain fits the samples that are really written.
    float peak = 0;
    for (float v : buf_) peak = std::max(peak, std::abs(v));
    // A silent buffer gets gain 0 instead of a division by zero. Otherwise the loudest sample
    // lands at 0.8 of full scale, so all sounds share the same peak.
    float gain = peak > 0 ? kPeak / peak : 0.f;
    auto snd = std::make_shared<eng::Sound>();
    snd->sampleRate = kRate;
    snd->name = std::move(name);
    snd->samples.reserve(buf_.size());
    for (float v : buf_) snd->samples.push_back(int16_t(std::lround(std::clamp(v * gain, -1.f, 1.f) * 32767.f)));
    return snd;
  }

 private:
  // Negative times count as 0; fractions of a sample are dropped.
  static size_t Index(float seconds) { return size_t(std::max(0.f, seconds) * kRate); }
  // The last 10 ms of a note fade to nothing.
  static float Release(float t, float length) { return std::clamp((length - t) / 0.01f, 0.f, 1.f); }
  float NextNoise() {
    // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
    seed_ = seed_ * 1664525u + 1013904223u;  // fixed seed: every run sounds the same
    // The upper 24 bits fit a float exactly and map to the range from -1 to just below 1.
    return float(seed_ >> 8) / float(1u << 24) * 2.f - 1.f;
  }

  std::vector<float> buf_;
  // Runs on from burst to burst within one Synth, so the knocks of one sound differ from each
  // other.
  uint32_t seed_ = 0x1234567u;
};

eng::SoundPtr Make(SoundKind kind) {
  switch (kind) {
    case SoundKind::DiceRoll: {
      // Dice rattling in a cup: knocks that come closer together, then a last settling knock.
      Synth s(0.75f);
      const float at[] = {0.f, 0.09f, 0.16f, 0.22f, 0.28f, 0.33f, 0.38f, 0.42f, 0.47f, 0.56f};
      for (int i = 0; i < 10; ++i) {
        float f = 1400.f + float((i * 7) % 5) * 260.f;
        s.Noise(at[i], 0.05f, f, 4, 0.6f, 0.012f);
        s.Tone(at[i], 0.04f, f * 0.55f, f * 0.5f, 0.25f, 0.01f);
      }
      s.Noise(0.66f, 0.08f, 900, 3, 0.7f, 0.02f);
      return s.Finish("dice_roll");
    }
    case SoundKind::PawnStep: {
      Synth s(0.08f);
      s.Tone(0, 0.08f, 1250, 1100, 0.8f, 0.015f, 1);
      s.Noise(0, 0.03f, 3000, 2, 0.2f, 0.005f);
      return s.Finish("pawn_step");
    }
    case SoundKind::Capture: {
      Synth s(0.55f);
      s.Noise(0, 0.12f, 400, 1.5f, 0.8f, 0.04f);
      s.Tone(0.02f, 0.5f, 620, 140, 0.8f, 0.2f, 2);
      return s.Finish("capture");
    }
    case SoundKind::PawnHome: {
      Synth s(0.9f);
      const float notes[] = {1046.5f, 1318.5f, 1568.f, 2093.f};
      for (int i = 0; i < 4; ++i) s.Tone(0.09f * float(i), 0.9f - 0.09f * float(i), notes[i], notes[i], 0.45f, 0.25f, 2);
      return s.Finish("pawn_home");
    }
    case SoundKind::MyTurn: {
      Synth s(0.4f);
      s.Tone(0, 0.2f, 880, 880, 0.6f, 0.08f, 1);
      s.Tone(0.1f, 0.3f, 1318.5f, 1318.5f, 0.6f, 0.1f, 1);
      return s.Finish("my_turn");
    }
    case SoundKind::OpponentTurn: {
      Synth s(0.25f);
      s.Tone(0, 0.25f, 660, 640, 0.5f, 0.07f, 1);
      return s.Finish("opponent_turn");
    }
    case SoundKind::LowTime: {
      // A clock's tick and tock.
      Synth s(0.3f);
      s.Tone(0, 0.06f, 1800, 1700, 0.7f, 0.012f, 3);
      s.Noise(0, 0.03f, 4000, 3, 0.25f, 0.006f);
      s.Tone(0.15f, 0.06f, 1300, 1250, 0.7f, 0.012f, 3);
      s.Noise(0.15f, 0.03f, 3000, 3, 0.25f, 0.006f);
      return s.Finish("low_time");
    }
    case SoundKind::Click: {
      Synth s(0.05f);
      s.Tone(0, 0.05f, 2200, 1800, 0.7f, 0.008f);
      s.Noise(0, 0.02f, 5000, 2, 0.2f, 0.004f);
      return s.Finish("click");
    }
    case SoundKind::Win: {
      // A rising three-note call ending on a held chord.
      Synth s(1.5f);
      const float notes[] = {523.25f, 659.25f, 783.99f};
      for (int i = 0; i < 3; ++i) s.Tone(0.14f * float(i), 0.16f, notes[i], notes[i], 0.5f, 0.1f, 3);
      for (float f : {523.25f, 659.25f, 783.99f, 1046.5f}) s.Tone(0.44f, 1.05f, f, f, 0.3f, 0.45f, 3, 0.01f);
      return s.Finish("win");
    }
    case SoundKind::Coin: {
      Synth s(0.4f);
      s.Tone(0, 0.08f, 987.8f, 987.8f, 0.5f, 0.06f, 3);
      s.Tone(0.07f, 0.33f, 1318.5f, 1318.5f, 0.5f, 0.12f, 3);
      return s.Finish("coin");
    }
    case SoundKind::ChatPop: {
      Synth s(0.12f);
      s.Tone(0, 0.12f, 380, 950, 0.8f, 0.04f, 1);
      return s.Finish("chat_pop");
    }
    case SoundKind::PlayerLeft: {
      Synth s(0.5f);
      s.Tone(0, 0.22f, 587.3f, 587.3f, 0.5f, 0.1f, 2);
      s.Tone(0.18f, 0.32f, 440, 415, 0.5f, 0.14f, 2);
      return s.Finish("player_left");
    }
    case SoundKind::Finish: {
      // A player is through: a quick run up two octaves and a bright shimmer over the top note.
      Synth s(1.1f);
      const float notes[] = {783.99f, 1046.5f, 1318.5f, 1568.f, 2093.f};
      for (int i = 0; i < 5; ++i) s.Tone(0.07f * float(i), 1.1f - 0.07f * float(i), notes[i], notes[i], 0.35f, 0.3f, 2);
      for (int i = 0; i < 6; ++i) s.Noise(0.35f + 0.08f * float(i), 0.06f, 6000.f + 500.f * float(i % 3), 6, 0.15f, 0.02f);
      return s.Finish("finish");
    }
    case SoundKind::Count: break;
  }
  return nullptr;
}

constexpr std::string_view kSoundNames[] = {"dice_roll", "pawn_step", "capture", "pawn_home", "my_turn", "opponent_turn",
                                            "low_time", "click", "win", "coin", "chat_pop", "player_left", "finish"};
// Stops the build when a kind is added without a name; it checks the number of entries, not their
// order.
static_assert(std::size(kSoundNames) == size_t(SoundKind::Count));

}  // namespace

std::string_view SoundName(SoundKind kind) {
  if (int(kind) < 0 || kind >= SoundKind::Count) return {};
  return kSoundNames[int(kind)];
}

eng::SoundPtr Sound(SoundKind kind) {
  // Count and values outside the enum are refused before they can index the name table.
  if (int(kind) < 0 || kind >= SoundKind::Count) return nullptr;
  return detail::CachedSound("sound/" + std::string(kSoundNames[int(kind)]), [kind] { return Make(kind); });
}

// Requests the pictures and sounds ahead of use and drops the results; the getters defined here
// store theirs through detail::Cached or CachedSound. Dice values and places count from 1, while
// frames, tiers and kinds count from 0.
void Preload() {
  for (int v = 1; v <= 6; ++v) DiceFace(v);
  for (int f = 0; f < kRollingDiceFrames; ++f) RollingDice(f);
  DiceArrow();
  DiceShadow();
  for (int p = 1; p <= 4; ++p) PlaceBadge(p);
  Crown();
  Lock();
  LeftRoom();
  Avatars();
  BotAvatar();
  Emojis();
  for (int k = 0; k < int(IconKind::Count); ++k) Icon(IconKind(k));
  WheelPointer();
  for (int t = 0; t < kCoinPackTiers; ++t) CoinPack(t);
  for (int k = 0; k < int(SoundKind::Count); ++k) Sound(SoundKind(k));
}

}  // namespace art
