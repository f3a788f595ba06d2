// The table screen's own state: the rule variant (lit while chosen, kept in the game state for
// every later search), the page of two-seat or four-seat tables, and the practice tables that
// cost and pay nothing, which only the match against the computer offers.
#pragma once

#include <vector>

#include "match/MyGameType.h"
#include "services/engine.h"

class TableScreenController : public eng::Component {
 public:
  std::vector<eng::GameObject*> modes;           // Classic, Master, Quick in the order of MyGameMode
  std::vector<eng::GameObject*> seatTabs;        // two seats, four seats
  std::vector<eng::GameObject*> pages;           // their tables
  std::vector<eng::GameObject*> practiceTables;  // fee 0, offline only
  // The tables with a fee: online only (a match against the computer is practice, it takes and
  // pays no coins).
  std::vector<eng::GameObject*> feeTables;
  eng::Text* title = nullptr;                    // "vs Computer" offline, "Tables" online
  eng::Text* against = nullptr;                  // who the tables play against
  eng::GameObject* closeButton = nullptr;        // centred when it is alone (offline)
  float practiceRowHeight = 0;                   // online, the paid tables move up into it

  void Awake() override;
  // Opens on the last variant and kind chosen.
  void OnEnable() override;
  void ChooseMode(MyGameMode m);
  void ChooseSeats(int count);

 private:
  void refresh();
  int seats_ = 2;
  float closeX_ = 0;  // where the layout put "Close" beside quick play
};
