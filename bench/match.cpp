// CPU time of a whole headless match of four bots on one device (the real scene, components
// and rules on the virtual clock), beside the match model alone and the rule decisions alone.
#include <benchmark/benchmark.h>

#include <array>

#include "accounts/StaticGameVariablesController.h"
#include "apps/sim/simulation.h"
#include "model/HeadlessGame.h"
#include "model/LudoRules.h"
#include "match/GameManager.h"
#include "match/MatchObserver.h"
#include "match/OfflineMatch.h"
#include "scenes/game/GameScene.h"

namespace {

// Plays one match, every frame or passing over idle frames (the same match either way);
// returns the number of turns.
int PlayFourBotMatch(uint64_t seed, MyGameMode mode, float frameSeconds, bool skipIdle = false) {
  eng::Device d({"bench", seed, nullptr});
  eng::DeviceScope scope(d);
  {
    eng::BuildScope build(d);
    StaticGameVariablesController::Create(d);
  }
  game_scene::RegisterGameScene(d);
  d.RegisterScene("MenuScene", [](eng::Device&) {});
  // A local player whose id marks a bot: every seat of the table is played by the bots.
  GameManager::Instance().local.nameMy = "_BOT3";
  bool over = false;
  int turns = 0;
  auto& obs = MatchObserver::Of(d);
  obs.onMatchOver = [&] { over = true; };
  obs.onTurn = [&](int) { ++turns; };
  match::StartOfflineMatch(d, 4, mode, 0);
  while (!over && d.frameCount() < 2'000'000) {
    int idle = skipIdle ? d.IdleFrames(frameSeconds, 100'000) : 0;
    if (idle > 0)
      d.SkipIdleFrames(idle, frameSeconds);
    else
      d.Frame(frameSeconds);
  }
  return turns;
}

void BM_FourBotMatch(benchmark::State& state) {
  auto mode = MyGameMode(state.range(0));
  uint64_t seed = 1;
  int turns = 0;
  for (auto _ : state) turns += PlayFourBotMatch(seed++, mode, 1.f / 30);
  state.counters["turns/match"] = benchmark::Counter(double(turns) / double(state.iterations()));
}
BENCHMARK(BM_FourBotMatch)->Arg(int(MyGameMode::Classic))->Arg(int(MyGameMode::Master))->Arg(int(MyGameMode::Quick))
    ->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The same matches passing over idle frames, as a headless run may.
void BM_FourBotMatchSkippingIdleFrames(benchmark::State& state) {
  auto mode = MyGameMode(state.range(0));
  uint64_t seed = 1;
  int turns = 0;
  for (auto _ : state) turns += PlayFourBotMatch(seed++, mode, 1.f / 30, true);
  state.counters["turns/match"] = benchmark::Counter(double(turns) / double(state.iterations()));
}
BENCHMARK(BM_FourBotMatchSkippingIdleFrames)->Arg(int(MyGameMode::Classic))->Arg(int(MyGameMode::Master))
    ->Arg(int(MyGameMode::Quick))->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// Matches of one simulated person and three bots, as `parvani-sim --seats 4 --humans 1` plays
// them, one after another in one simulation: the steady state per match (the first match,
// which draws the pictures, is before the timing), passing over idle frames as the simulator
// does by default (1) or playing every frame (0).
void BM_SimulatedMatch(benchmark::State& state) {
  sim::SimOptions o;
  o.seats = 4;
  o.humans = 1;
  o.seed = 1;
  o.skipIdleFrames = state.range(0) != 0;
  sim::Simulation s(o);
  int n = 0;
  s.RunMatch(n++);
  int turns = 0;
  for (auto _ : state) {
    auto r = s.RunMatch(n++);
    if (!r.failure.empty()) state.SkipWithError(r.failure.c_str());
    turns += r.turns;
  }
  state.counters["turns/match"] = benchmark::Counter(double(turns) / double(state.iterations()));
}
BENCHMARK(BM_SimulatedMatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The match model alone: whole four-seat games of bots, no engine, no screen.
void BM_ModelMatch(benchmark::State& state) {
  model::HeadlessOptions o;
  o.variant = model::Variant(state.range(0));
  o.seats = 4;
  o.botChoices = true;
  int64_t turns = 0;
  for (auto _ : state) {
    auto r = model::PlayHeadless(o);
    turns += r.turns;
    ++o.seed;
    benchmark::DoNotOptimize(r.ranking.data());
  }
  state.SetItemsProcessed(state.iterations());  // games
  state.counters["turns/match"] = benchmark::Counter(double(turns) / double(state.iterations()));
}
BENCHMARK(BM_ModelMatch)->Arg(int(model::Variant::Classic))->Arg(int(model::Variant::Master))
    ->Arg(int(model::Variant::Quick))->Unit(benchmark::kMicrosecond);

// The rules alone: every pawn of a four-seat table, every roll, destination and bot score.
void BM_RuleDecisions(benchmark::State& state) {
  std::array<ludo::SquareView, 57> squares{};
  for (int i = 0; i < 57; ++i) {
    squares[size_t(i)].isProtected = i % 13 == 0 || i % 13 == 8 || i == 56;
    if (i % 7 == 3) {
      squares[size_t(i)].count = 1;
      squares[size_t(i)].owners = 1u << (i % 4);
      squares[size_t(i)].firstOwner = i % 4;
    }
  }
  auto at = [&](int i) { return squares[size_t(i)]; };
  int64_t sum = 0;
  for (auto _ : state) {
    for (int pawn = 0; pawn < 16; ++pawn) {
      ludo::PawnView p;
      p.owner = pawn / 4;
      p.onBoard = pawn % 4 != 0;
      p.position = p.onBoard ? (pawn * 11) % 55 : -1;
      for (int roll = 1; roll <= 6; ++roll) {
        int dest = ludo::Destination(p, roll, pawn % 2 == 0, at);
        if (dest >= 0) sum += ludo::MoveScore(p, roll, false, at);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 16 * 6);
}
BENCHMARK(BM_RuleDecisions);

}  // namespace

BENCHMARK_MAIN();
