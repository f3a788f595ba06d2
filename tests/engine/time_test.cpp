// Routines, scheduled calls and tweens on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "services/engine.h"
#include "services/tween.h"

namespace {

class Host : public eng::Component {};

// The host is created from `d` in a member initializer, so `d` must stay declared before it.
struct Clock {
  eng::Device d;
  Host* host = d.CreateObject("Host")->AddComponent<Host>();
  void run(float seconds, float dt = 0.01f) {
    // The small slack absorbs float rounding in `t`, which could otherwise add a frame: 0.2 s in
    // steps of 0.025 s should be eight frames, not nine.
    for (float t = 0; t < seconds - 1e-6f; t += dt) d.Frame(dt);
  }
};

// Notes the clock after each of three waits. Device and vector are held by pointer, so both must
// outlive the last resumption.
eng::Routine Waiter(eng::Device* d, std::vector<double>* at, float s, bool real) {
  for (int i = 0; i < 3; ++i) {
    if (real)
      co_await eng::WaitForSecondsRealtime(s);
    else
      co_await eng::WaitForSeconds(s);
    at->push_back(real ? d->realTimeAsDouble() : d->timeAsDouble());
  }
}

TEST(RoutineTest, GameSecondsFollowTimeScaleAndRealSecondsDoNot) {
  Clock c;
  // A 0.01 s frame now adds 0.02 game seconds, which is the lateness allowed per game wait in the
  // bounds below.
  c.d.timeScale = 2.0f;
  std::vector<double> game, real;
  c.host->StartCoroutine(Waiter(&c.d, &game, 1.0f, false));
  c.host->StartCoroutine(Waiter(&c.d, &real, 1.0f, true));
  // That is 3.2 game seconds, enough for three waits that each end a frame late (3.06). The second
  // real wait is due only at about 2.0 s.
  c.run(1.6f);
  // Three game seconds pass in 1.5 real seconds at double speed.
  // Each wait starts when the routine resumes, so it may end up to one frame late.
  ASSERT_EQ(game.size(), 3u);
  EXPECT_GE(game[0], 1.0 - 1e-6);
  EXPECT_LE(game[0], 1.0 + 0.02 + 1e-6);
  EXPECT_GE(game[2], 3.0 - 1e-6);
  EXPECT_LE(game[2], 3.0 + 3 * 0.02 + 1e-6);
  EXPECT_EQ(real.size(), 1u);
  // Brings the real clock to about 3.1 s, past the latest allowed end of the third wait, 3.03 s.
  c.run(1.5f);
  ASSERT_EQ(real.size(), 3u);
  EXPECT_GE(real[2], 3.0 - 1e-6);
  EXPECT_LE(real[2], 3.0 + 3 * 0.01 + 1e-6);
}

eng::Routine Steps(std::vector<int>* seen) {
  seen->push_back(0);  // runs at once
  co_await eng::NextFrame();
  seen->push_back(1);
  co_await eng::NextFrame();
  seen->push_back(2);
}

TEST(RoutineTest, RunsAtOnceToFirstWaitThenOncePerFrame) {
  Clock c;
  std::vector<int> seen;
  c.host->StartCoroutine(Steps(&seen));
  // No frame has run yet, so the 0 can only come from inside StartCoroutine.
  EXPECT_EQ(seen, std::vector<int>{0});
  c.d.Frame(0.01f);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  c.d.Frame(0.01f);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(RoutineTest, StopsWhenOwnerIsDeactivatedOrDestroyed) {
  Clock c;
  std::vector<double> at;
  c.host->StartCoroutine(Waiter(&c.d, &at, 0.1f, false));
  // Stops between the first wait's end at 0.1 s and the second's at about 0.2 s.
  c.run(0.15f);
  EXPECT_EQ(at.size(), 1u);
  // Reactivating does not revive the routine: its two remaining waits would have ended well within
  // the next second.
  c.host->gameObject()->SetActive(false);
  c.host->gameObject()->SetActive(true);
  c.run(1.0f);
  EXPECT_EQ(at.size(), 1u);
  // A routine started on an inactive object never runs.
  c.host->gameObject()->SetActive(false);
  // An id of 0 tells the caller that nothing was started.
  EXPECT_EQ(c.host->StartCoroutine(Waiter(&c.d, &at, 0.1f, false)), 0u);
}

eng::Routine StopSelf(Host* h, int* runs) {
  ++*runs;
  h->StopAllCoroutines();  // a routine may stop itself; it ends at its next wait
  co_await eng::NextFrame();
  // Reached only if the routine survived its own stop; the test would then count 2.
  ++*runs;
}

TEST(RoutineTest, RoutineStoppingItselfIsSafe) {
  Clock c;
  int runs = 0;
  c.host->StartCoroutine(StopSelf(c.host, &runs));
  c.run(0.1f);
  EXPECT_EQ(runs, 1);
}

TEST(InvokeTest, ScheduledCallsRunAtTheirTimeAndAreCancelledByName) {
  Clock c;
  c.d.timeScale = 0.5f;
  std::vector<std::string> calls;
  // The time is cut to whole tenths, so a call that comes a frame late, at 1.005 game seconds,
  // still reads as 10.
  c.host->Invoke("StartGameWithBots", 1.0f, [&] { calls.push_back("bots@" + std::to_string(int(c.d.time() * 10))); });
  c.host->Invoke("sendFinishTurnWithDelay", 1.0f, [&] { calls.push_back("finish"); });
  c.host->Invoke("AddBots", 0.5f, [&] { calls.push_back("add"); });
  EXPECT_TRUE(c.host->IsInvoking("AddBots"));
  c.host->CancelInvoke("sendFinishTurnWithDelay");
  EXPECT_FALSE(c.host->IsInvoking("sendFinishTurnWithDelay"));
  // 1.9 real seconds are 0.95 game seconds: past the 0.5 s call, just short of the 1.0 s one. The
  // next run reaches 1.05.
  c.run(1.9f);
  EXPECT_EQ(calls, std::vector<std::string>{"add"}) << "half speed: one game second takes two real ones";
  c.run(0.2f);
  EXPECT_EQ(calls, (std::vector<std::string>{"add", "bots@10"}));
}

TEST(InvokeTest, CallScheduledFromACallFirstRunsOnALaterFrame) {
  Clock c;
  int n = 0;
  // The lambda schedules itself through a reference to this variable, so the variable must live as
  // long as frames are run.
  std::function<void()> again = [&] {
    ++n;
    // With no delay the new call is due at once; if the same frame picked it up, that frame would
    // never end.
    c.host->Invoke("again", 0, again);
  };
  c.host->Invoke("again", 0, again);
  c.d.Frame(0.01f);
  EXPECT_EQ(n, 1);
  c.d.Frame(0.01f);
  EXPECT_EQ(n, 2);
}

TEST(TweenTest, LinearValuesEndExactlyOnTargetThenComplete) {
  Clock c;
  // Declared after the clock, so the scope ends before its device is destroyed.
  eng::DeviceScope scope(c.d);
  std::vector<eng::Vector2> seen;
  bool done = false;
  eng::Tween::Value(c.host, eng::Vector2{0, 0}, eng::Vector2{10, 20}, 0.1f,
                    [&](eng::Vector2 v) {
                      EXPECT_FALSE(done) << "no update after completion";
                      seen.push_back(v);
                    },
                    [&] { done = true; });
  // Eight frames for a tween that needs four; the spare ones show that nothing arrives after
  // completion.
  c.run(0.2f, 0.025f);
  ASSERT_TRUE(done);
  ASSERT_EQ(seen.size(), 4u);
  // The first frame is a quarter of the way, 10 * 0.25 = 2.5; the second is half, 20 * 0.5 = 10
  // for y.
  EXPECT_NEAR(seen[0].x, 2.5f, 1e-4);
  EXPECT_NEAR(seen[1].y, 10.f, 1e-4);
  // Compared exactly, because the last value must be the target itself and not a rounded
  // interpolation.
  EXPECT_EQ(seen.back(), (eng::Vector2{10, 20}));
}

TEST(TweenTest, DiesWithItsOwner) {
  Clock c;
  eng::DeviceScope scope(c.d);
  int updates = 0;
  eng::Tween::Value(c.host, 0.f, 1.f, 1.f, [&](float) { ++updates; });
  c.run(0.1f);
  int before = updates;
  // The tween has 0.9 s left here, so if it outlived its owner the next run would raise the count.
  c.d.Destroy(c.host->gameObject());
  c.run(0.5f);
  EXPECT_EQ(updates, before);
}

TEST(RandomTest, SeededSequencesRepeatAndStayInRange) {
  eng::Random a(42), b(42), other(43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    int x = a.Range(1, 7);
    EXPECT_EQ(x, b.Range(1, 7));
    EXPECT_GE(x, 1);
    EXPECT_LT(x, 7);
    if (other.Range(1, 7) != x) differs = true;
    float f = a.Range(0.5f, 1.5f);
    EXPECT_EQ(f, b.Range(0.5f, 1.5f));
    EXPECT_GE(f, 0.5f);
    EXPECT_LE(f, 1.5f);
    // The value is dropped; the draw keeps `other` making the same sequence of calls as `a`, so
    // each comparison above is between draws at the same position.
    other.Range(0.5f, 1.5f);
  }
  EXPECT_TRUE(differs);
}

}  // namespace
