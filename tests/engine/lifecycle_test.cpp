// Lifecycle order, activation, destruction and scene loads of the engine runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/engine.h"

namespace {

std::vector<std::string>* g_trace = nullptr;

class Tracer : public eng::Component {
 public:
  std::string tag;
  void rec(const char* what) { g_trace->push_back(tag + ":" + what); }
  void Awake() override { rec("Awake"); }
  void OnEnable() override { rec("OnEnable"); }
  void Start() override { rec("Start"); }
  void Update() override { rec("Update"); }
  void OnDisable() override { rec("OnDisable"); }
  void OnDestroy() override { rec("OnDestroy"); }
  void OnApplicationPause(bool p) override { rec(p ? "Pause" : "Resume"); }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_trace = &trace; }
  void TearDown() override { g_trace = nullptr; }
  Tracer* add(eng::GameObject* go, const std::string& tag) {
    auto* t = go->AddComponent<Tracer>();
    t->tag = tag;
    return t;
  }
  std::vector<std::string> trace;
};

TEST_F(LifecycleTest, BuildDefersAwakeUntilFieldsAreFilledThenStartsBeforeFirstUpdate) {
  eng::Device d;
  d.RegisterScene("S", [&](eng::Device& dev) {
    auto* root = dev.CreateObject("Root");
    add(root, "root");
    auto* child = dev.CreateObject("Child", root);
    add(child, "child");
    // Nothing may run while the builder is still filling fields.
    EXPECT_TRUE(trace.empty());
  });
  d.LoadScene("S");
  EXPECT_EQ(trace, (std::vector<std::string>{"root:Awake", "root:OnEnable", "child:Awake", "child:OnEnable"}));
  trace.clear();
  d.Frame(0.016f);
  d.Frame(0.016f);
  EXPECT_EQ(trace, (std::vector<std::string>{"root:Start", "child:Start", "root:Update", "child:Update", "root:Update",
                                             "child:Update"}));
}

TEST_F(LifecycleTest, DeactivationDisablesSubtreeAndReactivationEnablesWithoutSecondAwake) {
  eng::Device d;
  auto* root = d.CreateObject("Root");
  auto* child = d.CreateObject("Child", root);
  add(root, "root");
  add(child, "child");
  d.Frame(0.016f);
  trace.clear();
  root->SetActive(false);
  EXPECT_EQ(trace, (std::vector<std::string>{"child:OnDisable", "root:OnDisable"}));
  trace.clear();
  d.Frame(0.016f);
  EXPECT_TRUE(trace.empty()) << "inactive objects get no Update";
  root->SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"root:OnEnable", "child:OnEnable"}));
}

TEST_F(LifecycleTest, ComponentOnInactiveObjectAwakensOnFirstActivation) {
  eng::Device d;
  auto* go = d.CreateObject("Hidden");
  go->SetActive(false);
  add(go, "h");
  EXPECT_TRUE(trace.empty());
  go->SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Awake", "h:OnEnable"}));
}

TEST_F(LifecycleTest, DestroyIsDeferredToEndOfFrameAndNotifiesChildrenFirst) {
  eng::Device d;
  auto* root = d.CreateObject("Root");
  auto* child = d.CreateObject("Child", root);
  add(root, "root");
  add(child, "child");
  class Killer : public eng::Component {
   public:
    eng::GameObject* target = nullptr;
    void Update() override {
      if (target) device().Destroy(target), target = nullptr;
    }
  };
  auto* k = d.CreateObject("Killer")->AddComponent<Killer>();
  d.Frame(0.016f);
  trace.clear();
  k->target = root;
  d.Frame(0.016f);
  // Root updated before the killer ran (tree order), then disabled at once, destroyed at the end.
  EXPECT_EQ(trace, (std::vector<std::string>{"root:Update", "child:Update", "child:OnDisable", "root:OnDisable",
                                             "child:OnDestroy", "root:OnDestroy"}));
  EXPECT_EQ(d.Find("Root"), nullptr);
}

TEST_F(LifecycleTest, SceneLoadKeepsPersistentObjectsAndDestroysTheRest) {
  eng::Device d;
  d.RegisterScene("A", [&](eng::Device& dev) {
    add(dev.CreateObject("SceneA"), "a");
    auto* keep = dev.CreateObject("Keeper");
    add(keep, "keep");
    keep->DontDestroyOnLoad();
  });
  d.RegisterScene("B", [&](eng::Device& dev) { add(dev.CreateObject("SceneB"), "b"); });
  d.LoadScene("A");
  d.Frame(0.016f);
  trace.clear();
  d.LoadScene("B");
  EXPECT_EQ(d.activeScene(), "B");
  EXPECT_NE(d.Find("Keeper"), nullptr);
  EXPECT_EQ(d.Find("SceneA"), nullptr);
  EXPECT_NE(d.Find("SceneB"), nullptr);
  EXPECT_EQ(trace, (std::vector<std::string>{"a:OnDisable", "a:OnDestroy", "b:Awake", "b:OnEnable"}));
}

TEST_F(LifecycleTest, SceneLoadRequestedDuringFrameHappensAtItsEnd) {
  eng::Device d;
  d.RegisterScene("A", [&](eng::Device& dev) { add(dev.CreateObject("SceneA"), "a"); });
  d.RegisterScene("B", [&](eng::Device& dev) { add(dev.CreateObject("SceneB"), "b"); });
  d.LoadScene("A");
  class Loader : public eng::Component {
   public:
    void Update() override { device().LoadScene("B"); }
  };
  d.Find("SceneA")->AddComponent<Loader>();
  d.Frame(0.016f);
  ASSERT_NE(d.Find("SceneB"), nullptr);
  EXPECT_EQ(d.Find("SceneA"), nullptr);
  // The old scene still got its whole frame.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "a:Update"), trace.end());
}

TEST_F(LifecycleTest, PauseAndResumeReachActiveComponents) {
  eng::Device d;
  add(d.CreateObject("A"), "a");
  auto* off = d.CreateObject("B");
  add(off, "b");
  off->SetActive(false);
  trace.clear();
  d.SetPaused(true);
  d.SetPaused(false);
  EXPECT_EQ(trace, (std::vector<std::string>{"a:Pause", "a:Resume"}));
}

TEST(FindTest, ByNameAndChildPath) {
  eng::Device d;
  auto* canvas = d.CreateObject("Canvas");
  auto* avatar = d.CreateObject("Avatar", canvas);
  auto* friendAvatar = d.CreateObject("FriendAvatar", avatar);
  EXPECT_EQ(canvas->Find("Avatar/FriendAvatar"), friendAvatar);
  EXPECT_EQ(d.FindPath("Canvas/Avatar/FriendAvatar"), friendAvatar);
  EXPECT_EQ(d.Find("FriendAvatar"), friendAvatar);
  EXPECT_EQ(canvas->Find("Avatar/Missing"), nullptr);
  avatar->SetActive(false);
  EXPECT_EQ(d.Find("FriendAvatar"), nullptr) << "inactive objects are not found by name";
  EXPECT_EQ(canvas->Find("Avatar/FriendAvatar"), friendAvatar) << "paths reach inactive children";
}

TEST(TransformTest, WorldPlacementFollowsAnchorsPivotScaleAndRotation) {
  eng::Device d;
  auto* panel = d.CreateObject("Panel");
  panel->transform().sizeDelta = {400, 200};  // centred on the canvas
  auto* corner = d.CreateObject("Corner", panel);
  corner->transform().anchorMin = corner->transform().anchorMax = {1, 1};
  corner->transform().sizeDelta = {20, 20};
  corner->transform().anchoredPosition = {-10, -10};
  auto c = corner->worldMatrix().apply({0, 0});
  EXPECT_NEAR(c.x, 540 + 200 - 10, 1e-3);
  EXPECT_NEAR(c.y, 960 + 100 - 10, 1e-3);
  panel->transform().rotation = 90;
  panel->transform().localScale = {2, 2, 1};
  c = corner->worldMatrix().apply({0, 0});
  // (190, 90) from the panel's centre, scaled by 2 and turned a quarter counter-clockwise.
  EXPECT_NEAR(c.x, 540 - 180, 1e-3);
  EXPECT_NEAR(c.y, 960 + 380, 1e-3);
  EXPECT_TRUE(corner->ContainsCanvasPoint({540 - 180, 960 + 380}));
  EXPECT_FALSE(corner->ContainsCanvasPoint({540, 960}));
}

TEST(DrawingOrderTest, LastSiblingIsFront) {
  eng::Device d;
  auto* p = d.CreateObject("P");
  auto* a = d.CreateObject("A", p);
  auto* b = d.CreateObject("B", p);
  EXPECT_EQ(a->GetSiblingIndex(), 0);
  a->SetAsLastSibling();
  EXPECT_EQ(p->child(1), a);
  EXPECT_EQ(p->child(0), b);
}

}  // namespace
