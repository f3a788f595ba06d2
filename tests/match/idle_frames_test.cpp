// Skipping idle frames (Device::IdleFrames / SkipIdleFrames, for headless runs) gives the very
// same match as running every frame: the same events on the same frames, the same log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/OfflineMatch.h"
#include "scenes/game/GameScene.h"

namespace {

struct MatchRun {
  std::vector<std::string> events;  // what happened, with the frame and game time it happened at
  std::vector<std::string> log;
  int frames = 0;
  int skipped = 0;
};

// `me` "_BOT3" makes every seat a bot; another name is a person who never touches the screen,
// so that the turn clock runs out on each of their turns.
MatchRun Play(uint64_t seed, MyGameMode mode, const std::string& me, bool skip) {
  constexpr float kFrame = 1.f / 30;
  constexpr int kMaxFrames = 40'000;
  eng::Device d({"skip", seed, nullptr});
  eng::DeviceScope scope(d);
  {
    eng::BuildScope build(d);
    StaticGameVariablesController::Create(d);
  }
  game_scene::RegisterGameScene(d);
  d.RegisterScene("MenuScene", [](eng::Device&) {});
  GameManager::Instance().local.nameMy = me;
  MatchRun run;
  bool over = false;
  auto note = [&](std::string what) {
    run.events.push_back(what + " @" + std::to_string(d.frameCount()) + " " + std::to_string(d.timeAsDouble()));
  };
  auto& obs = MatchObserver::Of(d);
  obs.onTurn = [&](int seat) { note("turn " + std::to_string(seat)); };
  obs.onRoll = [&](int seat, int value) { note("roll " + std::to_string(seat) + " " + std::to_string(value)); };
  obs.onMove = [&](int seat, int pawn, int from, int to) {
    note("move " + std::to_string(seat) + " " + std::to_string(pawn) + " " + std::to_string(from) + " " + std::to_string(to));
  };
  obs.onTimeout = [&](int seat) { note("timeout " + std::to_string(seat)); };
  obs.onFinish = [&](int seat, int place) { note("finish " + std::to_string(seat) + " " + std::to_string(place)); };
  obs.onMatchOver = [&] {
    note("over");
    over = true;
  };
  match::StartOfflineMatch(d, 4, mode, 0);
  while (!over && d.frameCount() < kMaxFrames) {
    int idle = skip ? d.IdleFrames(kFrame, kMaxFrames - d.frameCount()) : 0;
    if (idle > 0) {
      d.SkipIdleFrames(idle, kFrame);
      run.skipped += idle;
    } else {
      d.Frame(kFrame);
    }
  }
  run.frames = d.frameCount();
  run.log = d.logLines();
  return run;
}

TEST(IdleFramesTest, SkippingGivesTheSameMatchAsRunningEveryFrame) {
  struct Case {
    uint64_t seed;
    MyGameMode mode;
    const char* me;
  } cases[] = {
      {1, MyGameMode::Classic, "_BOT3"}, {2, MyGameMode::Master, "_BOT3"}, {3, MyGameMode::Quick, "_BOT3"},
      {4, MyGameMode::Classic, "Idle person"}, {5, MyGameMode::Quick, "Idle person"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " " + c.me);
    MatchRun every = Play(c.seed, c.mode, c.me, false);
    MatchRun skipping = Play(c.seed, c.mode, c.me, true);
    EXPECT_GT(every.events.size(), 20u);
    EXPECT_EQ(skipping.events, every.events);
    EXPECT_EQ(skipping.log, every.log);
    EXPECT_EQ(skipping.frames, every.frames);
    // Most frames of a match are idle: skipping must actually have happened.
    EXPECT_GT(skipping.skipped, skipping.frames / 2);
    if (std::string(c.me) != "_BOT3") {
      bool timedOut = false;
      for (auto& e : every.events) timedOut |= e.rfind("timeout", 0) == 0;
      EXPECT_TRUE(timedOut) << "the person's clock never ran out";
    }
  }
}

}  // namespace
