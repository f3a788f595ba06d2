// The longest legal name in its boxes, by the labels on screen: the name field takes no more
// than 16 characters while typing, and the top bar's name keeps inside its rectangle, clear of
// "Edit name" (the text itself is drawn to fit its rectangle: tests/sdl).
#include <gtest/gtest.h>

#include <array>

#include "client_run.h"

namespace {

using apptest::ClientHome;

using Rect = std::array<int, 4>;  // x, y, width, height on the 1080 x 1920 frame

const nlohmann::json* Named(const nlohmann::json& node, const std::string& name) {
  if (node.is_object() && node.value("name", "") == name && node.value("visible", false)) return &node;
  for (const char* k : {"objects", "children"})
    if (node.is_object() && node.contains(k))
      for (auto& c : node[k])
        if (auto* f = Named(c, name)) return f;
  return nullptr;
}

Rect RectOf(const nlohmann::json& dump, const std::string& name) {
  auto* n = Named(dump, name);
  return n ? n->at("rect").get<Rect>() : Rect{0, 0, 0, 0};
}

bool Inside(const Rect& a, const Rect& b) { return a[0] >= b[0] && a[1] >= b[1] && a[0] + a[2] <= b[0] + b[2] && a[1] + a[3] <= b[1] + b[3]; }
bool Overlap(const Rect& a, const Rect& b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

TEST(LayoutScript, TheLongestNameStaysInItsBoxes) {
  ClientHome home("layout");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click Edit name
type NewName WWWWWWWWWWWWWWWWWWWW
click Save
wait-text WWWWWWWWWWWWWWWW 5
wait 1
dump menu.json
click PlayerInfoButton
wait-text Win rate
dump info.json
)");
  ASSERT_EQ(run.status, 0) << run.output;
  auto menu = nlohmann::json::parse(apptest::ReadAll(home.path / "menu.json"), nullptr, false);
  EXPECT_EQ(apptest::TextOf(menu, "PlayerName"), std::string(16, 'W')) << "the field takes 16 characters";
  const Rect name = RectOf(menu, "PlayerName"), edit = RectOf(menu, "ChangeNameButton"), bar = RectOf(menu, "TopBar");
  EXPECT_TRUE(Inside(name, bar));
  EXPECT_FALSE(Overlap(name, edit));
  EXPECT_FALSE(Overlap(name, RectOf(menu, "CoinsPlate")));
  auto info = nlohmann::json::parse(apptest::ReadAll(home.path / "info.json"), nullptr, false);
  auto* shown = Named(info, "Name");  // the shown one: the shop's rows have names too
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->value("text", ""), std::string(16, 'W'));
}

// The rules window opens from the menu on the first variant and from the configuration window
// on the variant chosen there, over that window, and closes back to it.
TEST(LayoutScript, TheRulesWindowOpensFromTheMenuAndTheConfiguration) {
  ClientHome home("rules");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click How to play
wait-text "Roll a 6 to bring a pawn out" 2
click Master
expect-text "form a joint"
expect-no-text "Roll a 6 to bring"
click Close
expect-no-text "form a joint"
click 2 Players
click Quick
click RulesHelp
wait-text "The first of your pawns to reach home" 2
click Close
expect-no-text "The first of your pawns"
expect-text "Two Players"
click Close
)");
  ASSERT_EQ(run.status, 0) << run.output;
}

// Before Play: with 5000 coins "+" stops at the bid of 2000, and the tables of 10k and 50k show
// that the purse does not cover them, while those of 500 and 2000 show "Play".
TEST(LayoutScript, BidsAndTablesThePurseDoesNotCoverShowSoBeforePlay) {
  ClientHome home("afford");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click 2 Players
click Plus
wait 0.2
dump bid.json
expect-no-text "Not enough coins for this bid"
click Close
click Tables
wait-text Online: bots
wait 0.2
dump tables.json
)");
  ASSERT_EQ(run.status, 0) << run.output;
  auto bid = nlohmann::json::parse(apptest::ReadAll(home.path / "bid.json"), nullptr, false);
  auto* value = Named(bid, "Value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(apptest::TextOf(*value, "Text"), "2000");
  auto* plus = Named(bid, "Plus");
  ASSERT_NE(plus, nullptr);
  EXPECT_FALSE(plus->at("button").value("interactable", true)) << "10k is above the purse";
  auto tables = nlohmann::json::parse(apptest::ReadAll(home.path / "tables.json"), nullptr, false);
  for (auto [table, caption] : {std::pair{"Table2_500", "Play"}, {"Table2_2000", "Play"}, {"Table2_10000", "Need coins"},
                                {"Table2_50000", "Need coins"}}) {
    auto* row = Named(tables, table);
    ASSERT_NE(row, nullptr) << table;
    bool found = false;
    for (auto& c : row->at("children"))
      if (c.value("name", "") == "PlayBadge") {
        EXPECT_EQ(apptest::TextOf(c, "Text"), caption) << table;
        found = true;
      }
    EXPECT_TRUE(found) << table;
  }
}

// The match screen counts 3, 2, 1, "Go!" over the board before the first turn, marks the
// player's own seat "You", the first match starts with a hint that the next one does not show,
// and the chat window shows a page arrow only where there is a page to go to (a guest has one
// page of emojis).
TEST(LayoutScript, TheOwnSeatIsMarkedAndChatArrowsLeadSomewhere) {
  ClientHome home("seat");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click vs Computer
click 4 Players
click Practice
wait-scene GameScene 10
wait 0.5
dump count.json
wait-text Go! 5
wait 1
expect-no-text Go!
expect-text You
expect-text "Tap your dice when it is your turn"
click Got it
expect-no-text "Tap your dice"
click ChatButton
wait 0.5
dump chat.json
click ChatButton
click LeaveButton
click Leave
wait-scene MenuScene 10
wait-text "Simulated ad" 5
wait 3.5
click Close
click vs Computer
click Practice
wait-scene GameScene 10
wait 1
expect-no-text "Tap your dice"
)");
  ASSERT_EQ(run.status, 0) << run.output;
  // Half a second in, the count shows its first number in the middle of the board.
  auto count = nlohmann::json::parse(apptest::ReadAll(home.path / "count.json"), nullptr, false);
  auto* number = Named(count, "Number");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->value("text", ""), "3");
  const Rect at = RectOf(count, "StartCountdown"), board = RectOf(count, "BoardHolder");
  ASSERT_GT(board[2], 0);
  EXPECT_NEAR(at[0] + at[2] / 2, board[0] + board[2] / 2, 2);
  EXPECT_NEAR(at[1] + at[3] / 2, board[1] + board[3] / 2, 2);
  auto chat = nlohmann::json::parse(apptest::ReadAll(home.path / "chat.json"), nullptr, false);
  ASSERT_NE(Named(chat, "ChatWindow"), nullptr);
  ASSERT_NE(Named(chat, "You"), nullptr);
  EXPECT_EQ(Named(chat, "TextsPrevious"), nullptr) << "on the first page";
  EXPECT_EQ(Named(chat, "EmojisPrevious"), nullptr);
  EXPECT_EQ(Named(chat, "EmojisNext"), nullptr) << "one page of emojis";
  // The window leaves the player's own seat in sight.
  const Rect window = RectOf(chat, "ChatWindow"), seat = RectOf(chat, "Seat0");
  EXPECT_FALSE(Overlap(window, seat));
}

}  // namespace
