// The match history window's controller: it asks the backend for the player's newest matches
// and fills one row a match (date, mode, seats, place, coins), a page at a time; a row's button
// fetches that match's record and opens it in the replay.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/backend.h"
#include "services/engine.h"

namespace history {

class ReplayView;

class MatchHistoryList : public eng::Component {
 public:
  struct Row {
    eng::GameObject* root = nullptr;
    eng::GameObject* date = nullptr;
    eng::GameObject* mode = nullptr;
    eng::GameObject* place = nullptr;
    eng::GameObject* coins = nullptr;
  };
  std::vector<Row> rows;  // one page's rows
  eng::GameObject* window = nullptr;
  eng::GameObject* note = nullptr;  // text: loading, empty, errors, how long matches are kept
  float noteY = 0, noteEmptyY = 0;  // where the note stands under the rows, and without any
  eng::GameObject* previous = nullptr;
  eng::GameObject* next = nullptr;
  ReplayView* replay = nullptr;

  static constexpr int kAsked = 20;

  // Shows the window and asks for the list again.
  void Open();
  void Page(int delta);
  // Opens the replay of the row on the page (0 on).
  void OpenRow(int row);

  const std::vector<svc::MatchHistoryRow>& matches() const { return matches_; }

 private:
  void fill();

  std::vector<svc::MatchHistoryRow> matches_;
  int page_ = 0, keptDays_ = 0;
  uint64_t asked_ = 0;
  bool opening_ = false;  // a record is on its way
  std::string status_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace history
