// UI element state, animator end notices, sound sources.
#include <gtest/gtest.h>

#include "services/engine.h"

namespace {

TEST(ButtonTest, ListenersCanBeRemovedAndReplacedAndNonInteractableDoesNothing) {
  eng::Device d;
  auto* b = d.CreateObject("B")->AddComponent<eng::Button>();
  int first = 0, second = 0;
  // The returned id is what removes this one listener and leaves the others alone.
  auto id = b->onClick.AddListener([&] { ++first; });
  EXPECT_TRUE(b->Press());
  b->onClick.RemoveListener(id);
  b->onClick.AddListener([&] { ++second; });
  b->Press();
  b->interactable = false;
  EXPECT_FALSE(b->Press());
  b->onClick.RemoveAllListeners();
  b->interactable = true;
  // The press is allowed again but finds no listeners, so both counts stay at 1.
  b->Press();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(InputFieldTest, CharacterLimitCountsUtf8CharactersAndNotifiesChanges) {
  eng::Device d;
  auto* f = d.CreateObject("F")->AddComponent<eng::InputField>();
  std::vector<std::string> changes;
  f->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
  // Counted in characters, not bytes: "ab" and é are three characters but four bytes.
  f->characterLimit = 3;
  f->TypeText("ab");
  // The escape ends at z because z is not a hex digit; a letter from a to f there would be read as
  // part of it.
  f->TypeText("\xC3\xA9z");  // é then z: only é fits
  EXPECT_EQ(f->text(), "ab\xC3\xA9");
  // Removes both bytes of é, so no broken half of a character is left.
  f->Backspace();
  EXPECT_EQ(f->text(), "ab");
  // One notice for each call that changed the text, not one for each character.
  EXPECT_EQ(changes, (std::vector<std::string>{"ab", "ab\xC3\xA9", "ab"}));
}

TEST(ToggleTest, ValueChangedOnlyOnChange) {
  eng::Device d;
  auto* t = d.CreateObject("T")->AddComponent<eng::Toggle>();
  int n = 0;
  t->onValueChanged.AddListener([&](bool) { ++n; });
  // Turning on counts, the repeat does not, and the press that turns it off counts again: two in
  // all.
  t->setIsOn(true);
  t->setIsOn(true);
  t->Press();
  EXPECT_FALSE(t->isOn());
  EXPECT_EQ(n, 2);
}

TEST(AnimatorTest, PlayRestartsStateAndEndNoticeComesOncePerPlay) {
  eng::Device d;
  auto* a = d.CreateObject("Dice")->AddComponent<eng::Animator>();
  int sampled = 0;
  // The first value is the length in seconds that stateLength returns; the callback is run as the
  // state plays.
  a->states["RollDiceAnimation"] = {0.5f, false, [&](eng::GameObject&, float) { ++sampled; }};
  int ends = 0;
  a->onStateEnd.AddListener([&](const std::string& s) {
    EXPECT_EQ(s, "RollDiceAnimation");
    ++ends;
  });
  EXPECT_FLOAT_EQ(a->stateLength("RollDiceAnimation"), 0.5f);
  a->Play("RollDiceAnimation");
  for (int i = 0; i < 30; ++i) d.Frame(0.02f);  // 0.6 s
  EXPECT_EQ(ends, 1);
  a->Play("RollDiceAnimation");
  for (int i = 0; i < 20; ++i) d.Frame(0.02f);  // 0.4 s: not yet
  // By the check below, 0.8 s have passed since the second Play but only 0.4 s since this one.
  // Without the restart the end would already have come at 0.5 s.
  a->Play("RollDiceAnimation");                 // restart from the beginning
  for (int i = 0; i < 20; ++i) d.Frame(0.02f);
  EXPECT_EQ(ends, 1);
  // Makes 0.6 s since the restart, so the second end notice is now due.
  for (int i = 0; i < 10; ++i) d.Frame(0.02f);
  EXPECT_EQ(ends, 2);
  EXPECT_GT(sampled, 0);
}

TEST(AudioSourceTest, IsPlayingForTheClipsLength) {
  eng::Device d;
  auto* s = d.CreateObject("S")->AddComponent<eng::AudioSource>();
  auto clip = std::make_shared<eng::Sound>();
  // 2205 samples at 22050 per second.
  clip->samples.resize(22050 / 10);  // 0.1 s
  s->clip = clip;
  int played = 0;
  d.hooks.playSound = [&](const eng::Sound&, float) { ++played; };
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  // 0.11 s, one frame more than the clip lasts.
  for (int i = 0; i < 11; ++i) d.Frame(0.01f);
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(played, 2);
  // With the volume at zero Play must not reach the hook, so the count stays at the two earlier
  // plays.
  d.masterVolume = 0;
  s->Play();
  EXPECT_EQ(played, 2) << "muted devices send nothing to the speakers";
}

}  // namespace
