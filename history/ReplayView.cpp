#include "history/ReplayView.h"

#include "accounts/LocalPlayer.h"
#include "history/HistoryText.h"
#include "history/ShowText.h"
#include "services/services.h"

namespace history {

namespace {
const eng::Color kLit{1, 0.78f, 0.24f, 1}, kUnlit{1, 1, 1, 1};
}  // namespace

bool ReplayView::Load(const std::string& recordJson) {
  auto read = ReadReplayRecord(recordJson);
  eng::SetActive(window, true);
  if (!read.record) {
    player_.reset();
    ShowText(status, "This match cannot be replayed: " + read.error);
    ShowText(result, "");
    ShowText(fair, "");
    return false;
  }
  player_ = std::make_unique<ReplayPlayer>(std::move(*read.record));
  ++loads_;
  names_ = {};
  askNames();
  ShowText(fair, CheckDice(player_->record()).Summary());
  ShowText(result, "");
  SetSpeed(1);
  player_->SetPaused(false);
  ShowText(pauseCaption, "Pause");
  shown_ = size_t(-1);
  refresh();
  return true;
}

void ReplayView::SetSpeed(int speed) {
  if (player_) player_->SetSpeed(speed);
  const int current = player_ ? player_->speed() : 1;
  const int speeds[] = {1, 2, 4};
  for (size_t i = 0; i < speedButtons.size(); ++i)
    if (speedButtons[i])
      // The speed in use stands out; the others are faded until chosen.
      if (auto* img = speedButtons[i]->GetComponent<eng::Image>()) img->color = {1, 1, 1, speeds[i] == current ? 1.f : 0.4f};
}

void ReplayView::TogglePause() {
  if (!player_) return;
  player_->SetPaused(!player_->paused());
  ShowText(pauseCaption, player_->paused() ? "Play" : "Pause");
}

void ReplayView::StepOnce() {
  if (!player_) return;
  // Stepping by hand holds the replay where the player put it.
  if (!player_->paused()) TogglePause();
  player_->Step();
  refresh();
}

void ReplayView::Close() {
  player_.reset();
  eng::SetActive(window, false);
}

void ReplayView::Update() {
  if (!player_) return;
  player_->Advance(device().deltaTime());
  if (player_->done() != shown_) refresh();
}

std::string ReplayView::seatName(int seat) const {
  const auto& seats = player_->record().seats;
  if (seat < 0 || seat >= int(seats.size())) return "";
  if (seats[size_t(seat)].bot) return "Bot";
  const auto& own = LocalPlayer::Instance().accountId;
  if (!own.empty() && seats[size_t(seat)].id == own) return "You";
  if (!names_[size_t(seat)].empty()) return names_[size_t(seat)];
  return "Player " + std::to_string(seat + 1);
}

void ReplayView::askNames() {
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend || !player_) return;
  const auto& seats = player_->record().seats;
  const auto& own = LocalPlayer::Instance().accountId;
  std::weak_ptr<int> alive = life_;
  for (size_t s = 0; s < seats.size() && s < names_.size(); ++s) {
    if (seats[s].bot || seats[s].id.empty() || seats[s].id == own) continue;
    const uint64_t load = loads_;
    backend->GetDisplayName(
        {seats[s].id},
        [this, alive, load, s](const svc::DisplayNameResult& r) {
          if (alive.expired() || load != loads_ || !player_) return;
          names_[s] = r.DisplayName;
          shown_ = size_t(-1);  // the labels again at the next frame
        },
        [](const svc::BackendError&) {});  // the seat keeps its number
  }
}

void ReplayView::refresh() {
  if (!player_) return;
  shown_ = player_->done();
  const auto& m = player_->model();
  std::array<bool, 4> used{};
  for (int s = 0; s < m.seatCount(); ++s) {
    const int colour = m.seat(s).colour;
    if (colour < 0 || colour >= 4) continue;
    used[size_t(colour)] = true;
    for (int p = 0; p < 4; ++p) {
      auto* go = pawns[size_t(colour)][size_t(p)];
      if (!go) continue;
      go->SetActive(true);
      const int square = m.squareOf(s, p);
      int slot = 0, count = 1;
      if (square >= 0) {
        const auto& on = m.square(square);
        count = int(on.size());
        for (int i = 0; i < count; ++i)
          if (on[size_t(i)] == model::PawnRef{s, p}) slot = i;
      }
      if (placeOf) go->transform().anchoredPosition = placeOf(colour, p, square, slot, count);
    }
    if (auto* d = dice[size_t(colour)]) {
      d->SetActive(true);
      if (auto* img = d->GetComponent<eng::Image>()) {
        // Each seat's dice shows the last roll it made.
        int face = 0;
        for (size_t i = player_->done(); i-- > 0;) {
          const auto& st = player_->record().steps[i];
          if (st.kind == session::MatchStep::Kind::Roll && st.seat == s) {
            face = st.value;
            break;
          }
        }
        if (diceFace) img->sprite = diceFace(face ? face : 1);
        img->color = m.current() == s && !m.over() ? kLit : face ? kUnlit : eng::Color{1, 1, 1, 0.45f};
      }
    }
    std::string name = seatName(s);
    if (m.seat(s).place > 0) name += " - " + PlaceText(m.seat(s).place, false);
    else if (m.seat(s).left) name += " - left";
    ShowText(seatNames[size_t(colour)], name);
  }
  for (size_t c = 0; c < 4; ++c)
    if (!used[c]) {
      for (auto* go : pawns[c]) eng::SetActive(go, false);
      eng::SetActive(dice[c], false);
      ShowText(seatNames[c], "");
    }
  std::string text = "Step " + std::to_string(player_->done()) + " of " + std::to_string(player_->total()) + ", roll " +
                     std::to_string(player_->rollsShown()) + " of " + std::to_string(player_->record().rolls.size());
  ShowText(status, text);
  if (player_->refused()) {
    ShowText(result, "The record stops here: " + player_->refusal());
  } else if (player_->atEnd()) {
    std::string places;
    for (size_t i = 0; i < m.ranking().size(); ++i)
      places += (i ? ", " : "") + PlaceText(int(i) + 1, false) + " " + seatName(m.ranking()[i]);
    ShowText(result, "Replay over" + (places.empty() ? std::string() : ": " + places));
  } else {
    ShowText(result, lastStepText());
  }
}

std::string ReplayView::lastStepText() const {
  const auto* st = player_->last();
  if (!st) return "";
  using K = session::MatchStep::Kind;
  const std::string who = seatName(st->seat);
  switch (st->kind) {
    case K::Start: return "The match begins";
    case K::Roll: return who + (who == "You" ? " roll a " : " rolls a ") + std::to_string(st->value);
    case K::Move: return who + (who == "You" ? " move" : " moves");
    case K::TimeOut: return who + (who == "You" ? " run" : " runs") + " out of time";
    case K::EndTurn: return "Next turn";
    case K::Leave: return who + (who == "You" ? " leave" : " leaves") + " the match";
    case K::Remove: return "A pawn of " + who + " goes back home";
    case K::LiftLocks: return "The home columns open";
  }
  return "";
}

}  // namespace history
