#include "history/MatchHistoryList.h"

#include <algorithm>

#include "history/HistoryText.h"
#include "history/ShowText.h"
#include "history/ReplayView.h"
#include "services/services.h"

namespace history {

void MatchHistoryList::Open() {
  eng::SetActive(window, true);
  matches_.clear();
  page_ = 0;
  status_ = "Looking up your matches...";
  fill();
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) {
    status_ = "Match history needs a connection to the server.";
    fill();
    return;
  }
  const uint64_t asked = ++asked_;
  std::weak_ptr<int> alive = life_;
  backend->GetMatchHistory(
      {kAsked},
      [this, alive, asked](const svc::MatchHistoryResult& r) {
        if (alive.expired() || asked != asked_) return;
        matches_ = r.Rows;
        keptDays_ = r.KeptDays;
        status_.clear();
        fill();
      },
      [this, alive, asked](const svc::BackendError& e) {
        if (alive.expired() || asked != asked_) return;
        eng::Log("Match history failed: " + e.errorName);
        status_ = "Your matches could not be loaded. Try again later.";
        fill();
      });
}

void MatchHistoryList::Page(int delta) {
  const int pages = rows.empty() ? 1 : std::max<int>(1, int((matches_.size() + rows.size() - 1) / rows.size()));
  page_ = std::clamp(page_ + delta, 0, pages - 1);
  fill();
}

void MatchHistoryList::OpenRow(int row) {
  const size_t i = size_t(page_) * rows.size() + size_t(row);
  if (row < 0 || i >= matches_.size() || !replay) return;
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend || opening_) return;  // one record at a time: a second press waits for the first
  opening_ = true;
  svc::GetMatchRecordRequest req;
  req.Match = matches_[i].Match;
  req.Room = matches_[i].Room;
  std::weak_ptr<int> alive = life_;
  status_ = "Opening the replay...";
  ShowText(note, status_);
  backend->GetMatchRecord(
      req,
      [this, alive](const svc::MatchRecordResult& r) {
        if (alive.expired()) return;
        opening_ = false;
        status_.clear();
        fill();
        replay->Load(r.RecordJson);
      },
      [this, alive](const svc::BackendError& e) {
        if (alive.expired()) return;
        opening_ = false;
        status_ = e.errorName == "NotFound" ? "This match's record is no longer kept." : "The replay could not be loaded.";
        ShowText(note, status_);
      });
}

void MatchHistoryList::fill() {
  const size_t first = size_t(page_) * rows.size();
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t i = first + r;
    eng::SetActive(rows[r].root, i < matches_.size());
    if (i >= matches_.size()) continue;
    const auto& m = matches_[i];
    ShowText(rows[r].date, DateText(m.At));
    ShowText(rows[r].mode, ModeText(m.Variant, m.Kind, m.Seats));
    ShowText(rows[r].place, PlaceText(m.Place, m.Left));
    ShowText(rows[r].coins, CoinsChangeText(m.Coins));
    if (auto* t = rows[r].coins ? rows[r].coins->GetComponent<eng::Text>() : nullptr)
      t->color = m.Coins > 0 ? eng::Color::RGB(0x1f8a3c) : m.Coins < 0 ? eng::Color::RGB(0xc0392b) : eng::Color::RGB(0x23313a);
  }
  std::string text = status_;
  if (text.empty() && matches_.empty()) text = "No online matches yet. Your matches show here once you have played.";
  if (text.empty())
    text = "Tap a match to watch it again." +
           (keptDays_ > 0 ? " Matches are kept for " + std::to_string(keptDays_) + " days." : std::string());
  ShowText(note, text);
  // With no rows the note stands where the list would, not under an empty page.
  if (note) note->transform().anchoredPosition.y = matches_.empty() ? noteEmptyY : noteY;
  eng::SetActive(previous, page_ > 0);
  eng::SetActive(next, first + rows.size() < matches_.size());
}

}  // namespace history
