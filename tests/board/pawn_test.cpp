// Pawn placement: the step animation, spreading pawns on a square, going home, highlighting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"
#include "scenes/board/board_layout.h"

namespace bs = board_scene;

namespace {

constexpr float kFrame = 1.f / 60.f;

// Records every position the animation hands over, with the pawn's scale at that moment.
class RecordingPawn : public BoardPawn {
 public:
  struct Seen {
    eng::Vector2 pos;
    float scale;
    float time;
  };
  std::vector<Seen> seen;
  void UpdatePosition(eng::Vector2 pos) override {
    BoardPawn::UpdatePosition(pos);
    seen.push_back({pos, rect->localScale.x, device().time()});
  }
};

TEST(PawnWalk, EveryStepIsSeenInOrderEnlargedAndTheCompletionComesAfterTheLast) {
  eng::Device d;
  eng::DeviceScope scope(d);
  RecordingPawn* pawn = nullptr;
  std::vector<BoardSquare*> squares;
  {
    eng::BuildScope build(d);
    auto* root = d.CreateObject("Board");
    for (int i = 0; i < 6; ++i) {
      auto* sq = d.CreateObject("Sq", root);
      sq->transform().anchoredPosition = {40.f * float(i), 10.f};
      squares.push_back(sq->AddComponent<BoardSquare>());
    }
    auto* go = d.CreateObject("Pawn", root);
    go->transform().localScale = {2, 2, 1};
    go->AddComponent<eng::Button>();
    auto* audio = go->AddComponent<eng::AudioSource>();
    (void)audio;
    pawn = go->AddComponent<RecordingPawn>();
    pawn->path = squares;
    pawn->sound = {std::make_shared<eng::Sound>(), std::make_shared<eng::Sound>()};
  }
  d.Frame(kFrame);
  const int from = 1, steps = 4;
  pawn->currentPosition = from;
  for (int i = 0; i < steps; ++i)
    pawn->StartCoroutine(pawn->MoveDelayed(i, squares[size_t(from + i)]->position(),
                                           squares[size_t(from + i + 1)]->position(), pawn->singlePathSpeed,
                                           i == steps - 1, true));
  EXPECT_FLOAT_EQ(pawn->rect->localScale.x, 2.4f) << "enlarged at once";
  float start = d.time();
  for (int f = 0; f < 120; ++f) d.Frame(kFrame);

  ASSERT_FALSE(pawn->seen.empty());
  size_t nextSquare = from + 1;
  float lastX = squares[size_t(from)]->position().x;
  for (auto& s : pawn->seen) {
    EXPECT_FLOAT_EQ(s.scale, 2.4f) << "the completion ran before a step's value";
    EXPECT_GE(s.pos.x, lastX) << "steps out of order";
    EXPECT_FLOAT_EQ(s.pos.y, 10.f);
    // A value past square k only after the stagger of step k - from - 1.
    int step = int((s.pos.x - 1e-3f) / 40.f) - from;
    EXPECT_GE(s.time - start + 1e-4f, float(step) * pawn->singlePathSpeed) << s.pos.x;
    if (nextSquare < squares.size() && s.pos == squares[nextSquare]->position()) ++nextSquare;
    lastX = s.pos.x;
  }
  EXPECT_EQ(nextSquare, size_t(from + steps + 1)) << "a square was not reached exactly";
  EXPECT_EQ(pawn->seen.back().pos, squares[size_t(from + steps)]->position());
  EXPECT_FLOAT_EQ(pawn->rect->localScale.x, 2.f) << "scale back to the initial one after the move";
  EXPECT_EQ(pawn->currentAudioSource, steps);
  EXPECT_EQ(pawn->GetComponent<eng::AudioSource>()->playCount(), steps);
}

class PawnBoard : public ::testing::Test {
 protected:
  PawnBoard() : scope(device) {
    auto& gm = GameManager::Instance();
    gm.match.myPlayerIndex = 0;
    {
      eng::BuildScope build(device);
      objects = bs::BuildBoard(device, device.CreateObject("Canvas"));
    }
    for (int slot = 0; slot < 4; ++slot)
      for (auto* p : objects.pawns[size_t(slot)]) p->setPlayerIndex(slot);
    device.Frame(kFrame);
  }
  BoardPawn* pawn(int slot, int i) { return objects.pawns[size_t(slot)][size_t(i)]; }
  // Stands a pawn on entry `pos` of its route, listed there.
  void place(BoardPawn* p, int pos) {
    p->currentPosition = pos;
    p->isOnBoard = true;
    p->path[size_t(pos)]->AddPawn(p);
    p->rect->anchoredPosition = p->path[size_t(pos)]->position();
  }
  void run(float seconds) {
    for (float t = 0; t < seconds; t += kFrame) device.Frame(kFrame);
  }
  eng::Device device;
  eng::DeviceScope scope;
  bs::BoardObjects objects;
};

TEST_F(PawnBoard, PawnsOnOneSquareAreCentredSpacedAndShrunk) {
  struct Case {
    int n;
    std::vector<float> offsets;
    float scale;
  };
  // The offsets follow a spacing of 20 / n, centred on the square: for four pawns the gap is 5 and
  // the first stands at -1.5 × 5 = -7.5. Each pawn beyond the first takes 0.05 off the scale.
  const std::vector<Case> cases = {
      {1, {0}, 1.f}, {2, {-5, 5}, 0.95f}, {3, {-20.f / 3, 0, 20.f / 3}, 0.9f}, {4, {-7.5f, -2.5f, 2.5f, 7.5f}, 0.85f}};
  // Slot 1's entry 10 is a plain track square; all pawns are the local player's, so list order holds.
  for (auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto* sq = pawn(0, 0)->path[10];
    // The previous case's pawns are still listed on this square; without clearing, placing them
    // again would list them twice.
    sq->pawns.clear();
    for (int i = 0; i < c.n; ++i) place(pawn(0, i), 10);
    // Any pawn on the square can make the call: it passes the number of pawns there and the entry
    // on its own route, and all of them are moved.
    pawn(0, 0)->RepositionPawns(int(sq->pawns.size()), 10);
    for (int i = 0; i < c.n; ++i) {
      auto* p = pawn(0, i);
      EXPECT_NEAR(p->rect->anchoredPosition.x, sq->position().x + c.offsets[size_t(i)], 1e-4);
      EXPECT_FLOAT_EQ(p->rect->anchoredPosition.y, sq->position().y);
      EXPECT_NEAR(p->rect->localScale.x, c.scale, 1e-6);
      EXPECT_NEAR(p->rect->localScale.y, c.scale, 1e-6);
    }
  }
}

TEST_F(PawnBoard, TheLocalPlayersPawnsStandRightmostAndOnTop) {
  // Slot 0's entry 20 is slot 1's entry 7; the other colours are slots 1 and 2.
  auto* a = pawn(1, 0);
  auto* l1 = pawn(0, 0);
  auto* b = pawn(2, 0);
  auto* l2 = pawn(0, 1);
  auto* sq = l1->path[20];
  ASSERT_EQ(sq, a->path[7]);
  ASSERT_EQ(sq, b->path[46]);
  place(a, 7);
  place(l1, 20);
  place(b, 46);
  place(l2, 20);
  a->RepositionPawns(4, 7);
  std::vector<BoardPawn*> expected = {b, a, l1, l2};  // left to right
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(expected[k]->rect->anchoredPosition.x, sq->position().x - 7.5f + 5.f * float(k), 1e-4) << k;
  for (size_t k = 0; k + 1 < expected.size(); ++k)
    EXPECT_LT(expected[k]->gameObject()->GetSiblingIndex(), expected[k + 1]->gameObject()->GetSiblingIndex()) << k;
}

TEST_F(PawnBoard, SendingAJointMemberHomeSendsBothAndTheSquareForgetsThem) {
  auto* m = pawn(0, 0);
  auto* n = pawn(0, 1);
  auto* other = pawn(1, 0);
  auto* sq = m->path[5];
  place(n, 5);
  place(m, 5);
  place(other, 44);  // slot 1's entry 44 is slot 0's entry 5
  ASSERT_EQ(sq, other->path[44]);
  m->pawnInJoint = n;
  m->mainInJoint = true;
  n->pawnInJoint = m;
  for (auto* p : {m, n}) {
    p->pawnTop->SetActive(false);
    p->pawnTopMultiple->SetActive(true);
  }
  n->GoToBase();
  run(1.f);
  for (auto* p : {m, n}) {
    EXPECT_EQ(p->currentPosition, -1);
    EXPECT_FALSE(p->isOnBoard);
    EXPECT_EQ(p->pawnInJoint, nullptr);
    EXPECT_TRUE(p->pawnTop->activeSelf());
    EXPECT_FALSE(p->pawnTopMultiple->activeSelf());
    EXPECT_EQ(p->rect->anchoredPosition, p->initPosition);
    EXPECT_EQ(p->rect->localScale, p->initScale);
    EXPECT_EQ(p->GetComponent<eng::AudioSource>()->playCount(), 1) << "the sent-home sound";
  }
  EXPECT_EQ(sq->pawns, std::vector<BoardPawn*>{other});
  // Spreading the square afterwards leaves the base pawns where they are.
  other->RepositionPawns(int(sq->pawns.size()), 44);
  EXPECT_EQ(m->rect->anchoredPosition, m->initPosition);
  EXPECT_EQ(n->rect->anchoredPosition, n->initPosition);
  EXPECT_EQ(other->rect->anchoredPosition, sq->position());
}

TEST_F(PawnBoard, GoingToTheStartSquareAnimatesFromTheBase) {
  auto* p = pawn(2, 3);
  p->GoToStartPosition();
  // As with a walk, the logical position is set at once and the picture catches up during the
  // following frames.
  EXPECT_EQ(p->currentPosition, 0);
  run(0.5f);
  EXPECT_EQ(p->rect->anchoredPosition, p->path[0]->position());
  EXPECT_EQ(p->rect->localScale, p->initScale);
  EXPECT_EQ(p->GetComponent<eng::AudioSource>()->playCount(), 1) << "one step sound";
}

TEST_F(PawnBoard, OnlyAHumanCurrentPlayersPawnsLightUp) {
  auto& gm = GameManager::Instance();
  auto bot = std::make_shared<PlayerObject>("Guest1", "_BOT1", nullptr);
  auto human = std::make_shared<PlayerObject>("Me", "_BOT0", nullptr);
  // The id looks like a bot's, yet the pawns must light up: Highlight has to go by this flag, not
  // by the id.
  human->isBot = false;
  auto* p = pawn(0, 2);
  struct Case {
    std::shared_ptr<PlayerObject> current;
    bool active;
    bool lit;
  };
  // The last case has no current player at all; the pawn must stay dark even though lighting is
  // requested.
  for (auto& c : std::vector<Case>{{bot, true, false}, {human, true, true}, {human, false, false}, {nullptr, true, false}}) {
    gm.match.currentPlayer = c.current;
    p->Highlight(c.active);
    EXPECT_EQ(p->button()->interactable, c.lit);
    EXPECT_EQ(p->highlight->activeSelf(), c.lit);
  }
  // After lighting up, a bot's turn takes the light away again.
  gm.match.currentPlayer = human;
  // Lit first on purpose: a request during a bot's turn must switch the light off, not merely
  // decline to switch it on.
  p->Highlight(true);
  gm.match.currentPlayer = bot;
  p->Highlight(true);
  EXPECT_FALSE(p->button()->interactable);
  EXPECT_FALSE(p->highlight->activeSelf());
}

}  // namespace
