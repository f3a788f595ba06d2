// Board events from other devices, the dice, and the bot string.
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "board/BotMoves.h"
#include "session/RoomEvents.h"
#include "match/MatchSessionLink.h"
#include "match/StaticStrings.h"
#include "tests/board/match_fixture.h"

namespace {

using boardtest::MatchBoard;

const uint8_t kDice = session::Wire(session::Code::DiceRoll);
const uint8_t kMove = session::Wire(session::Code::PawnMove);
const uint8_t kRemove = session::Wire(session::Code::PawnRemove);

// Seat 1 is a human on another device (member 2), on turn, with a pawn on the board.
class Events : public MatchBoard {
 protected:
  // build has to come first, because it creates the pawns and player objects that place and
  // setCurrent index into. It gives human seat s the member number s + 1, which is why sender 2
  // may act for seat 1 in these tests.
  void SetUp() override {
    build(MyGameMode::Classic);
    place(pawn(1, 0), 10);
    setCurrent(1);
  }
  // The defaulted comparison goes member by member, so a field added here joins every
  // before-and-after check without further work.
  struct Snapshot {
    std::vector<int> positions;
    std::vector<bool> rolling;
    int pauses;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    Snapshot s;
    for (auto& row : board.pawns)
      for (auto* p : row) s.positions.push_back(p->currentPosition);
    for (auto* d : dices) s.rolling.push_back(d->diceAnim->activeSelf());
    s.pauses = screen->pauses;
    return s;
  }
};

TEST_F(Events, ARollFromAnotherDeviceAnimatesThatDiceAndLightsNothingHere) {
  receive(kDice, "3;1", 2);
  EXPECT_TRUE(dices[1]->diceAnim->activeSelf());
  EXPECT_EQ(controller().steps, 3);
  EXPECT_EQ(screen->pauses, 1);
  run(1.f);
  EXPECT_FALSE(dices[1]->diceAnim->activeSelf());
  EXPECT_EQ(dices[1]->diceValueObject->GetComponent<eng::Image>()->sprite, dices[1]->diceValueSprites[2]);
  for (auto& row : board.pawns)
    for (auto* p : row) EXPECT_FALSE(highlighted(p));
  EXPECT_EQ(pawn(1, 0)->currentPosition, 10) << "the move comes as its own event";

  receive(kMove, "0;1;3", 2);
  EXPECT_EQ(pawn(1, 0)->currentPosition, 13);
  EXPECT_FALSE(pawn(1, 0)->myTurn);
  run(1.f);
  EXPECT_EQ(pawn(1, 0)->path[13]->pawns.size(), 1u);
  EXPECT_EQ(decisions(), 0) << "the sender decides its own turn";

  receive(kRemove, "1;0", 2);
  run(0.5f);
  EXPECT_EQ(pawn(1, 0)->currentPosition, -1);
  EXPECT_EQ(match::Model()->pawn(1, 0).position, -1) << "the model took it off too";
}

TEST_F(Events, MalformedForgedOrImpossibleEventsAreIgnored) {
  struct Case {
    uint8_t code;
    nlohmann::json content;
    int sender;
  };
  const std::vector<Case> cases = {
      {kDice, 5, 2},          {kDice, nullptr, 2},    {kDice, "", 2},         {kDice, "3", 2},
      {kDice, "3;1;2", 2},    {kDice, "7;1", 2},      {kDice, "0;1", 2},      {kDice, "a;1", 2},
      {kDice, " 3;1", 2},     {kDice, "3;1 ", 2},     {kDice, "3;;1", 2},     {kDice, "3;4", 2},
      {kDice, "3;-1", 2},     {kDice, "3;1", 3},      {kDice, "3;1", 1},      {kDice, "3;1", 0},
      {kDice, "99999999999;1", 2},
      {kMove, "0;1", 2},      {kMove, "4;1;3", 2},    {kMove, "-1;1;3", 2},   {kMove, "0;1;0", 2},
      {kMove, "0;1;7", 2},    {kMove, "0;9;3", 2},    {kMove, "1;1;3", 2},    {kMove, "0;1;3", 3},
      {kMove, "0;1;3", 0},    {kMove, "0;1;3;", 2},   {kMove, 42, 2},
      {kRemove, "1;9", 2},    {kRemove, "1", 2},      {kRemove, "x;0", 2},    {kRemove, "1;0", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.content.dump() + " from " + std::to_string(c.sender));
    auto before = snapshot();
    size_t refusals = refused.size();
    receive(c.code, c.content, c.sender);
    run(0.5f);
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(refused.size(), refusals + 1);
    EXPECT_EQ(match::Session()->waiting(), 0u) << "refused at once, not kept";
  }
}

TEST_F(Events, TheLocalRollIsAnnouncedAndItsValueDecides) {
  // SetUp left seat 1 on turn; the local player is seat 0, and only that dice can be pressed here.
  setCurrent(0);
  controller().setMyTurn();
  EXPECT_EQ(device.vibrationCount(), 1);
  ASSERT_TRUE(dices[0]->button->interactable);
  EXPECT_TRUE(dices[0]->arrowObject->activeSelf());
  ASSERT_TRUE(dices[0]->button->Press());
  EXPECT_FALSE(dices[0]->button->interactable);
  // This has to be an ASSERT, since the next lines read raised[0].
  ASSERT_EQ(realtime->raised.size(), 1u);
  EXPECT_EQ(realtime->raised[0].code, kDice);
  // The roll is random, so the expected text is built from the dice itself: a 4 must be sent as
  // "4;0".
  EXPECT_EQ(realtime->raised[0].content, std::to_string(dices[0]->steps) + ";0");
  EXPECT_GE(dices[0]->steps, 1);
  EXPECT_LE(dices[0]->steps, 6);
  run(1.f);
  // All pawns in base: a six offers all four, anything else ends the turn a second later.
  bool six = dices[0]->steps == 6;
  // Either outcome of the roll is valid, so the expectations follow `six` instead of fixing a
  // value.
  for (auto* p : board.pawns[0]) EXPECT_EQ(highlighted(p), six);
  // With a six the turn stays open until a pawn is chosen, so no finish may be counted even after
  // this further second.
  run(1.f);
  EXPECT_EQ(screen->finishTurns, six ? 0 : 1);
}

TEST_F(Events, DiceBasics) {
  // Another seat's dice does not roll by pressing.
  dices[1]->RollDice();
  // Seat 1 is the current seat here, so being on turn is not enough: the dice must also belong to
  // the local player.
  EXPECT_FALSE(dices[1]->diceAnim->activeSelf());
  EXPECT_TRUE(realtime->raised.empty());
  // Faces 1 and 6.
  for (int v : {1, 6}) {
    // RollDiceStart takes the value directly, which reaches both ends of the sprite array without
    // depending on chance.
    dices[2]->RollDiceStart(v);
    run(1.f);
    EXPECT_EQ(dices[2]->diceValueObject->GetComponent<eng::Image>()->sprite, dices[2]->diceValueSprites[size_t(v - 1)]);
    EXPECT_TRUE(dices[2]->diceValueObject->activeSelf());
  }
  // The vibration setting: 1 is off, 0 or missing is on.
  setCurrent(0);
  struct Case {
    int stored;  // -1: missing
    bool vibrates;
  };
  // The missing case runs last, when the key has already been written, so DeleteKey really has
  // something to remove.
  for (auto c : std::vector<Case>{{1, false}, {0, true}, {-1, true}}) {
    if (c.stored < 0)
      device.store().DeleteKey(StaticStrings::VibrationsKey);
    else
      device.store().SetInt(StaticStrings::VibrationsKey, c.stored);
    // The vibration count only accumulates over the loop, so each case compares the difference.
    int before = device.vibrationCount();
    dices[0]->EnableShot();
    EXPECT_EQ(device.vibrationCount() - before, c.vibrates ? 1 : 0) << c.stored;
    EXPECT_TRUE(dices[0]->button->interactable);
    EXPECT_FALSE(dices[0]->notInteractable->activeSelf());
    dices[0]->DisableShot();
    EXPECT_FALSE(dices[0]->button->interactable);
    EXPECT_TRUE(dices[0]->notInteractable->activeSelf());
  }
}

// --- the bot string

std::vector<std::string> split(const std::string& s, char sep) {
  // Starting with one empty field keeps empty pieces visible: "1,2," gives "1", "2" and "", and an
  // empty string gives one empty field. A trailing comma therefore spoils the size checks.
  std::vector<std::string> out(1);
  for (char ch : s)
    if (ch == sep)
      out.emplace_back();
    else
      out.back() += ch;
  return out;
}

// The locale that receives this facet owns and deletes it, so the plain `new` in the test needs no
// matching delete.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(BotString, HoldsOneHundredDiceAndDelaysThatEveryDeviceReadsAlike) {
  eng::Device d;
  eng::DeviceScope scope(d);
  // A device whose language writes decimal commas must still write points.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  std::string text = botmoves::generateBotMoves();
  // The global locale belongs to the whole process; without restoring it, later tests would format
  // numbers with commas.
  std::locale::global(previous);

  auto sections = split(text, ';');
  ASSERT_EQ(sections.size(), 2u);
  auto dice = split(sections[0], ',');
  auto delays = split(sections[1], ',');
  ASSERT_EQ(dice.size(), 100u);
  // A decimal comma would show here: "2,25" splits into two fields and pushes the count past 100.
  ASSERT_EQ(delays.size(), 100u);
  for (auto& v : dice) {
    // One character per value is what lets the loop below convert it with `- '0'`.
    ASSERT_EQ(v.size(), 1u) << v;
    EXPECT_GE(v[0], '1');
    EXPECT_LE(v[0], '6');
  }
  ASSERT_TRUE(botmoves::extractBotMoves(text));
  auto& gm = GameManager::Instance();
  ASSERT_EQ(gm.roster.botDiceValues.size(), 100u);
  ASSERT_EQ(gm.roster.botDelays.size(), 100u);
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(gm.roster.botDiceValues[i], dice[i][0] - '0');
    // The bounds fit a turn time of 20: max(20 / 10, 1.5) = 2 up to 20 / 8 = 2.5.
    EXPECT_GE(gm.roster.botDelays[i], 2.0f) << delays[i];
    EXPECT_LE(gm.roster.botDelays[i], 2.5f) << delays[i];
    EXPECT_EQ(delays[i].find(' '), std::string::npos);
  }
  // A longer turn time moves the range: max(t / 10, 1.5) to t / 8.
  botmoves::BotLists lists;
  ASSERT_TRUE(botmoves::ParseBotMoves(botmoves::generateBotMoves(d.random(), 40.f), lists));
  // For a turn time of 40 the range is max(4, 1.5) = 4 up to 5. ParseBotMoves fills the lists it
  // is given, not the roster.
  for (float v : lists.delays) {
    EXPECT_GE(v, 4.0f);
    EXPECT_LE(v, 5.0f);
  }
}

TEST(BotString, AStringThatDoesNotReadLeavesNoLists) {
  eng::Device d;
  eng::DeviceScope scope(d);
  auto& gm = GameManager::Instance();
  // Among these are lists of unequal length, dice outside 1 to 6, a third section, spaces, and
  // negative or non-finite delays.
  for (const std::string bad : {"", ";", "1,2;", "1,2;1.5", "1,7;2,2", "0,2;2,2", "1,2;2,x", "1;2;3", "1, 2;2,2",
                                "1,2;-1,2", "1,2;nan,2", "1,2;inf,2", "1,,2;1,2,3", "1,2;2,2,"}) {
    SCOPED_TRACE(bad);
    // Filling the lists first proves that a failed read clears them; lists that were empty anyway
    // would pass without that.
    gm.roster.botDiceValues = {1, 2};
    gm.roster.botDelays = {2.f, 2.f};
    EXPECT_FALSE(botmoves::extractBotMoves(bad));
    EXPECT_TRUE(gm.roster.botDiceValues.empty());
    EXPECT_TRUE(gm.roster.botDelays.empty());
  }
  // The lists need equal lengths, not a hundred entries, and a delay may lack a decimal point.
  // 2.25 is exact in binary, so comparing floats with == is sound.
  EXPECT_TRUE(botmoves::extractBotMoves("6,1;2.25,2"));
  EXPECT_EQ(gm.roster.botDiceValues, (std::vector<int32_t>{6, 1}));
  EXPECT_EQ(gm.roster.botDelays, (std::vector<float>{2.25f, 2.f}));
}

}  // namespace
