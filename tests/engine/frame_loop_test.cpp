// The frame loop's shortcuts: passes skipped while nothing is due, frame lists that follow the
// tree (walked anew or mended where objects were shown or hidden), component lookup through
// base classes, pumps that change the pump list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "services/engine.h"

namespace {

using Log = std::vector<std::pair<std::string, int>>;  // what happened, on which frame

eng::Routine AfterSeconds(eng::Device* d, Log* log, std::string what, float s) {
  co_await eng::WaitForSeconds(s);
  log->push_back({what, d->frameCount()});
}
eng::Routine AfterFrame(eng::Device* d, Log* log, std::string what) {
  co_await eng::NextFrame();
  log->push_back({what, d->frameCount()});
}
eng::Routine AfterFlag(eng::Device* d, Log* log, const bool* flag) {
  co_await eng::WaitUntil([flag] { return *flag; });
  log->push_back({"until", d->frameCount()});
}

class StartsOnFrame3 : public eng::Component {
 public:
  Log* log = nullptr;
  void Update() override {
    if (device().frameCount() == 3) StartCoroutine(AfterSeconds(&device(), log, "from update", 0.25f));
  }
};

// Every frame is 1/8 s, so times are exact: frame k ends at k/8 s.
TEST(FrameLoopTest, WorkMadeInsideOtherPassesRunsOnTheFrameItIsDueOn) {
  eng::Device d;
  eng::DeviceScope scope(d);
  Log log;
  bool flag = false;
  auto* host = d.CreateObject("Host")->AddComponent<StartsOnFrame3>();
  host->log = &log;
  host->StartCoroutine(AfterFlag(&d, &log, &flag));
  host->StartCoroutine(AfterSeconds(&d, &log, "far", 2.0f));
  host->Invoke("first", 0.125f, [&] {
    log.push_back({"call", d.frameCount()});
    host->StartCoroutine(AfterFrame(&d, &log, "from call"));
    host->Invoke("second", 0, [&] {
      log.push_back({"second call", d.frameCount()});
      flag = true;
    });
  });
  host->Invoke("cancelled", 0.5f, [&] { log.push_back({"cancelled", d.frameCount()}); });
  for (int i = 0; i < 20; ++i) {
    if (i == 2) host->CancelInvoke("cancelled");
    d.Frame(0.125f);
  }
  // Routines run before scheduled calls: the flag set by a call is seen on the next frame; a
  // wait begun in frame 3 at 0.375 s ends at 0.625 s, frame 5; the far wait at frame 16.
  Log expected{{"call", 1}, {"from call", 2}, {"second call", 2}, {"until", 3}, {"from update", 5}, {"far", 16}};
  EXPECT_EQ(log, expected);
}

class Counter : public eng::Component {
 public:
  int updates = 0, lates = 0;
  void Update() override { ++updates; }
  void LateUpdate() override { ++lates; }
};

TEST(FrameLoopTest, FrameListsFollowMovesAdditionsAndDestructionAnywhereInTheTree) {
  eng::Device d;
  eng::DeviceScope scope(d);
  auto* hidden = d.CreateObject("Hidden");
  hidden->SetActive(false);
  auto* plain = d.CreateObject("Plain");  // no updating component anywhere below
  auto* leaf = d.CreateObject("Leaf", d.CreateObject("Middle", plain));
  auto* a = d.CreateObject("A", hidden)->AddComponent<Counter>();
  d.Frame(0.1f);
  EXPECT_EQ(a->updates, 0);

  auto* b = leaf->AddComponent<Counter>();  // deep under a subtree that had none
  d.Frame(0.1f);
  EXPECT_EQ(b->updates, 1);
  EXPECT_EQ(b->lates, 1);

  a->gameObject()->SetParent(leaf);  // out of the hidden subtree
  d.Frame(0.1f);
  EXPECT_EQ(a->updates, 1);

  leaf->SetParent(hidden);  // both into it
  d.Frame(0.1f);
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(b->updates, 2);

  leaf->SetParent(plain);
  d.Destroy(b);
  d.Frame(0.1f);
  d.Frame(0.1f);
  EXPECT_EQ(a->updates, 3);
  EXPECT_EQ(b->updates, 2);
  d.Destroy(leaf);
  d.Frame(0.1f);
  auto* c = plain->AddComponent<Counter>();
  d.Frame(0.1f);
  EXPECT_EQ(c->updates, 1);
}

struct Calls {
  std::vector<const eng::Component*> updates, lates;
};
class UpdatesAndLates : public eng::Component {
 public:
  Calls* calls = nullptr;
  void Update() override { calls->updates.push_back(this); }
  void LateUpdate() override { calls->lates.push_back(this); }
};
class UpdatesOnly : public eng::Component {
 public:
  Calls* calls = nullptr;
  void Update() override { calls->updates.push_back(this); }
};
class LatesOnly : public eng::Component {
 public:
  Calls* calls = nullptr;
  void LateUpdate() override { calls->lates.push_back(this); }
};

// What the frame lists must hold: every enabled component of every shown object, parents before
// children and siblings in order.
void ExpectedCalls(const eng::GameObject& g, Calls& out) {
  if (!g.activeSelf() || g.destroyed()) return;
  for (auto& c : g.components()) {
    if (!c->enabled()) continue;
    if (dynamic_cast<UpdatesAndLates*>(c.get()) || dynamic_cast<UpdatesOnly*>(c.get())) out.updates.push_back(c.get());
    if (dynamic_cast<UpdatesAndLates*>(c.get()) || dynamic_cast<LatesOnly*>(c.get())) out.lates.push_back(c.get());
  }
  for (auto& ch : g.children()) ExpectedCalls(*ch, out);
}

// Random trees changed at random between frames and inside them (from a pump, before the
// updates): mostly by showing, hiding, enabling and disabling, which the frame lists mend, and
// now and then by moves, additions and destruction, after which they are walked anew. Each
// frame's updates and late updates must be those of a plain walk of the tree, in its order.
class FrameListsAgainstAWalk : public ::testing::TestWithParam<unsigned> {};

TEST_P(FrameListsAgainstAWalk, EveryFrameCallsWhatIsShownAndEnabledInDrawingOrder) {
  std::mt19937 rng(GetParam());
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  eng::Device d;
  eng::DeviceScope scope(d);
  Calls calls;
  std::vector<eng::GameObject*> objects;
  std::vector<eng::Component*> probes;
  auto addProbe = [&](eng::GameObject* go) {
    switch (pick(4)) {
      case 0: go->AddComponent<UpdatesOnly>()->calls = &calls; break;
      case 1: go->AddComponent<LatesOnly>()->calls = &calls; break;
      case 2: go->AddComponent<eng::Component>(); return;  // updates nothing
      default: go->AddComponent<UpdatesAndLates>()->calls = &calls;
    }
    probes.push_back(go->components().back().get());
  };
  auto addObject = [&] {
    auto* parent = objects.empty() || pick(5) == 0 ? nullptr : objects[pick(objects.size())];
    auto* go = d.CreateObject("O" + std::to_string(objects.size()), parent);
    objects.push_back(go);
    if (pick(3) != 0) addProbe(go);
  };
  // Out of the pools first: outside a frame the object goes at once, inside at the frame's end.
  auto destroy = [&](eng::GameObject* go) {
    std::vector<eng::GameObject*> gone{go};
    for (size_t i = 0; i < gone.size(); ++i)
      for (auto& ch : gone[i]->children()) gone.push_back(ch.get());
    std::erase_if(objects, [&](auto* o) { return std::find(gone.begin(), gone.end(), o) != gone.end(); });
    std::erase_if(probes, [&](auto* c) { return std::find(gone.begin(), gone.end(), c->gameObject()) != gone.end(); });
    d.Destroy(go);
  };
  auto change = [&](bool structure) {
    if (objects.size() < 4) return addObject();
    auto* go = objects[pick(objects.size())];
    if (!structure) {
      if (!probes.empty() && pick(3) == 0) {
        auto* c = probes[pick(probes.size())];
        c->setEnabled(!c->enabled());
      } else {
        go->SetActive(!go->activeSelf());
      }
      return;
    }
    switch (pick(6)) {
      case 0: addObject(); break;
      case 1: addProbe(go); break;
      case 2: go->SetParent(pick(4) == 0 ? nullptr : objects[pick(objects.size())]); break;
      case 3: go->SetAsFirstSibling(); break;
      case 4: destroy(go); break;
      default:
        if (!probes.empty()) {
          auto* c = probes[pick(probes.size())];
          std::erase(probes, c);
          d.Destroy(c);
        }
    }
  };
  auto changes = [&] {
    for (size_t n = pick(5); n > 0; --n) change(pick(8) == 0);
  };
  for (int i = 0; i < 12; ++i) addObject();
  d.AddPump([&] {
    if (pick(2) == 0) changes();
  });
  for (int frame = 0; frame < 300; ++frame) {
    changes();
    calls = {};
    d.Frame(0.1f);
    Calls expected;
    for (auto& r : d.roots()) ExpectedCalls(*r, expected);
    ASSERT_EQ(calls.updates, expected.updates) << "frame " << frame;
    ASSERT_EQ(calls.lates, expected.lates) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FrameListsAgainstAWalk, ::testing::Values(1u, 2u, 3u, 4u, 5u));

class PlaysAndStops : public eng::Component {
 public:
  eng::Animator* anim = nullptr;
  void Update() override {
    if (device().frameCount() == 2) anim->Play("s");
    if (device().frameCount() == 5) anim->Stop();
  }
};

// An animator with nothing playing is passed over, but one that an earlier Update of the same
// pass starts moves on that frame, and one it stops does not.
TEST(FrameLoopTest, AnimatorsStartedOrStoppedDuringTheUpdatesActOnThatFrame) {
  eng::Device d;
  eng::DeviceScope scope(d);
  auto* host = d.CreateObject("Host")->AddComponent<PlaysAndStops>();
  host->anim = d.CreateObject("Animated")->AddComponent<eng::Animator>();
  std::vector<float> sampled;
  eng::Animator::State st;
  st.length = 1.f;
  st.sample = [&](eng::GameObject&, float t) { sampled.push_back(t); };
  host->anim->states["s"] = st;
  for (int i = 0; i < 7; ++i) d.Frame(0.125f);
  EXPECT_EQ(sampled, (std::vector<float>{0.f, 0.125f, 0.25f, 0.375f}));  // Play samples 0 itself
}

class Shape {
 public:
  virtual ~Shape() = default;
  int corners = 4;
};
class Piece : public eng::Component {};
class Pawn : public Piece, public Shape {};
class Other : public eng::Component {};

TEST(FrameLoopTest, LookupFindsBaseClassesAndSecondBasesAndSkipsOthers) {
  eng::Device d;
  eng::DeviceScope scope(d);
  auto* go = d.CreateObject("Pawn");
  go->AddComponent<Other>();
  auto* pawn = go->AddComponent<Pawn>();
  for (int round = 0; round < 2; ++round) {  // the second round reads what the first found
    EXPECT_EQ(go->GetComponent<Pawn>(), pawn);
    EXPECT_EQ(go->GetComponent<Piece>(), static_cast<Piece*>(pawn));
    ASSERT_EQ(go->GetComponent<Shape>(), static_cast<Shape*>(pawn));
    EXPECT_EQ(go->GetComponent<Shape>()->corners, 4);
    EXPECT_EQ(d.CreateObject("Empty")->GetComponent<Shape>(), nullptr);
  }
  EXPECT_EQ(go->GetComponentsInChildren<eng::Component>().size(), 2u);
  d.Destroy(static_cast<eng::Component*>(pawn));
  EXPECT_EQ(go->GetComponent<Shape>(), nullptr);
}

TEST(FrameLoopTest, PumpsMayRemoveThemselvesAndAddOthers) {
  eng::Device d;
  std::vector<std::string> ran;
  uint64_t self = 0;
  self = d.AddPump([&] {
    ran.push_back("once");
    d.RemovePump(self);
    d.AddPump([&] { ran.push_back("added"); });
  });
  d.AddPump([&] { ran.push_back("other"); });
  d.Frame(0.1f);
  d.Frame(0.1f);
  std::vector<std::string> expected{"once", "other", "added", "other", "added"};
  EXPECT_EQ(ran, expected);
}

}  // namespace
