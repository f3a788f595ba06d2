// Passing over idle frames (Device::IdleFrames / SkipIdleFrames) leaves a device exactly where
// running every frame leaves it: pose-only animations and tweens posed once at the end of a
// skipped stretch, pumps that say when they have work, and the shortcuts of the frame lists
// and of Start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "services/engine.h"
#include "services/tween.h"

namespace {

using Log = std::vector<std::pair<std::string, int>>;  // what happened, on which frame

eng::Routine StartMoves(eng::Component* host, Log* log) {
  co_await eng::WaitForSeconds(0.3f);
  log->push_back({"move", host->device().frameCount()});
  eng::Tween::Place(host, {0, 0}, {17, -3}, 0.9f, [host](eng::Vector2 v) { host->transform().anchoredPosition = v; },
                    [host, log] { log->push_back({"placed", host->device().frameCount()}); });
  // A plain tween may do anything in its update: no frame of it is passed over.
  co_await eng::WaitForSeconds(1.5f);
  eng::Tween::Value(host, 0.f, 1.f, 0.2f, [host](float k) { host->transform().rotation = k; },
                    [host, log] { log->push_back({"valued", host->device().frameCount()}); });
}

// The same scene on any device: an animator with a pose-only state, routines that start a
// pose-only and a plain tween, and a pump with work due at 2.5 s of real time.
struct Scene {
  eng::GameObject* spinner = nullptr;
  eng::GameObject* mover = nullptr;
  Log log;
  double pumpDue = 2.5;

  void build(eng::Device& d) {
    spinner = d.CreateObject("Spinner");
    auto* anim = spinner->AddComponent<eng::Animator>();
    eng::Animator::State spin;
    spin.length = 1.1f;
    spin.poseOnly = true;
    spin.sample = [](eng::GameObject& go, float t) {
      go.transform().rotation = 333.f * t;
      go.transform().localScale = {1 + t, 1 - t / 3, 1};
    };
    anim->states["spin"] = spin;
    anim->onStateEnd.AddListener([this, &d](const std::string& s) { log.push_back({"end " + s, d.frameCount()}); });
    anim->Play("spin");
    mover = d.CreateObject("Mover");
    auto* host = mover->AddComponent<eng::Component>();
    host->StartCoroutine(StartMoves(host, &log));
    d.AddPump(
        [this, &d] {
          if (d.realTimeAsDouble() >= pumpDue) {
            log.push_back({"pump", d.frameCount()});
            pumpDue = 1e300;
          }
        },
        [this] { return pumpDue; });
  }
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A first frame of an odd length leaves clocks whose sums are no longer exact in double, so
// that the frame-by-frame additions are taken instead of the worked-out ones.
class IdleSkipClocks : public ::testing::TestWithParam<float> {};

TEST_P(IdleSkipClocks, PoseOnlyWorkAndIdlePumpsGiveTheSameDeviceAsEveryFrame) {
  constexpr float kFrame = 1.f / 30;
  constexpr int kFrames = 150;
  eng::Device every, skipping;
  Scene a, b;
  for (auto [d, scene] : {std::pair{&every, &a}, std::pair{&skipping, &b}}) {
    eng::DeviceScope scope(*d);
    d->timeScale = 0.9f;
    scene->build(*d);
    if (GetParam() > 0) d->Frame(GetParam());
  }
  // After every stretch the skipping device passes over, the other runs up to the same frame
  // and both must be the same to the bit.
  auto samePlace = [&] {
    for (auto [x, y] : {std::pair{a.spinner, b.spinner}, std::pair{a.mover, b.mover}}) {
      auto &tx = x->transform(), &ty = y->transform();
      if (!SameBits(tx.rotation, ty.rotation) || !SameBits(tx.localScale.x, ty.localScale.x) ||
          !SameBits(tx.anchoredPosition.x, ty.anchoredPosition.x) || !SameBits(tx.anchoredPosition.y, ty.anchoredPosition.y))
        return false;
    }
    return every.timeAsDouble() == skipping.timeAsDouble() && every.realTimeAsDouble() == skipping.realTimeAsDouble();
  };
  int framesRun = 0, stretches = 0;
  while (skipping.frameCount() < kFrames) {
    int idle = skipping.IdleFrames(kFrame, kFrames - skipping.frameCount());
    if (idle > 0) {
      skipping.SkipIdleFrames(idle, kFrame);
      ++stretches;
    } else {
      skipping.Frame(kFrame);
      ++framesRun;
    }
    while (every.frameCount() < skipping.frameCount()) every.Frame(kFrame);
    ASSERT_TRUE(samePlace()) << "frame " << every.frameCount();
  }
  EXPECT_LT(framesRun, kFrames / 2);  // most frames were passed over
  EXPECT_GT(stretches, 4);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.log.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(FirstFrames, IdleSkipClocks, ::testing::Values(0.f, 0.0123f));

// The stopping points, each checked mid-stretch: a pose-only state is idle until the frame it
// ends on, a pump until its due time, and a pump that cannot say never.
TEST(IdleSkipTest, IdleRunsStopWhereWorkIsDue) {
  constexpr float kFrame = 0.125f;  // exact in binary: frame k ends at k/8 s
  eng::Device d;
  eng::DeviceScope scope(d);
  auto* go = d.CreateObject("Spinner");
  auto* anim = go->AddComponent<eng::Animator>();
  eng::Animator::State st;
  st.length = 1.f;
  st.poseOnly = true;
  st.sample = [](eng::GameObject&, float) {};
  anim->states["s"] = st;
  d.Frame(kFrame);  // started
  anim->Play("s");
  EXPECT_EQ(d.IdleFrames(kFrame, 100), 7);  // the eighth frame ends the state
  anim->states["s"].poseOnly = false;
  EXPECT_EQ(d.IdleFrames(kFrame, 100), 0);
  anim->Stop();
  EXPECT_EQ(d.IdleFrames(kFrame, 100), 100);

  uint64_t pump = d.AddPump([] {}, [] { return 1.0; });
  EXPECT_EQ(d.IdleFrames(kFrame, 100), 6);  // now 0.125 s; the seventh frame reaches 1 s
  d.RemovePump(pump);
  d.AddPump([] {});
  EXPECT_EQ(d.IdleFrames(kFrame, 100), 0);
}

class Order : public eng::Component {
 public:
  std::vector<std::string>* seen = nullptr;
  void Update() override { seen->push_back(gameObject()->name()); }
};
class StartsOnly : public eng::Component {
 public:
  bool started = false;
  void Start() override { started = true; }
};

// Moving a subtree without updating components leaves the update order alone; moving one with
// them reorders the updates; showing an object makes a Start due that waited on it.
TEST(IdleSkipTest, TreeChangesReachTheFrameListsAndStartsThatDependOnThem) {
  eng::Device d;
  eng::DeviceScope scope(d);
  std::vector<std::string> seen;
  auto* first = d.CreateObject("First");
  first->AddComponent<Order>()->seen = &seen;
  auto* second = d.CreateObject("Second");
  second->AddComponent<Order>()->seen = &seen;
  auto* plain = d.CreateObject("Plain");
  d.Frame(0.1f);
  plain->SetAsFirstSibling();
  second->SetAsFirstSibling();
  seen.clear();
  d.Frame(0.1f);
  EXPECT_EQ(seen, (std::vector<std::string>{"Second", "First"}));

  eng::Device quiet;  // nothing that updates: idle unless a Start is due
  eng::DeviceScope quietScope(quiet);
  auto* waiting = quiet.CreateObject("Waiting", quiet.CreateObject("Plain"));
  auto* starts = waiting->AddComponent<StartsOnly>();
  waiting->SetActive(false);
  quiet.Frame(0.1f);
  EXPECT_FALSE(starts->started);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 5);
  waiting->SetActive(true);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 0);
  quiet.Frame(0.1f);
  EXPECT_TRUE(starts->started);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 5);

  // Disabled when it woke up, then shown and hidden again before any pass: it waits through
  // every change of the tree until it is enabled.
  auto* off = quiet.CreateObject("Off")->AddComponent<StartsOnly>();
  off->setEnabled(false);
  quiet.Frame(0.1f);
  waiting->SetActive(false);
  waiting->SetActive(true);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 5);
  quiet.Frame(0.1f);
  EXPECT_FALSE(off->started);
  off->setEnabled(true);
  off->gameObject()->SetActive(false);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 5);  // enabled, but hidden
  off->gameObject()->SetActive(true);
  EXPECT_EQ(quiet.IdleFrames(0.1f, 5), 0);
  quiet.Frame(0.1f);
  EXPECT_TRUE(off->started);
}

}  // namespace
