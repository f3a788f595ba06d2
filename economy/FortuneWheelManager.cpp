#include "economy/FortuneWheelManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "accounts/CoinsText.h"
#include "economy/PurseDisplay.h"
#include "economy/ServerClock.h"
#include "match/GameManager.h"
#include "match/Toast.h"

namespace {

constexpr float kSpinSeconds = 4.f;

// Accepts only a whole, non-negative number: "12x", "-5", an empty string and a value too large
// for 64 bits all give nullopt, which callers treat as no time stored.
std::optional<int64_t> ParseTicks(const std::string& s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Widened to 64 bits before multiplying, so long intervals do not overflow int. The default 0:10:0
// gives 600 seconds' worth of ticks.
int64_t IntervalTicks(int h, int m, int s) { return (int64_t(h) * 3600 + int64_t(m) * 60 + s) * economy::kTicksPerSecond; }

}  // namespace

int FortuneWheelManager::TotalWeight(const std::vector<FortuneWheelSector>& sectors) {
  int w = 0;
  for (auto& s : sectors) w += std::max(0, s.Probability);
  return w;
}

// With weights 100, 0 and 50, r = 100 gives sector 0 and r = 101 gives sector 2, since the running
// sum stays at 100 over sector 1. The clamp must match TotalWeight, or r could exceed the sum
// reached here.
int FortuneWheelManager::DrawSector(const std::vector<FortuneWheelSector>& sectors, int r) {
  int sum = 0;
  for (size_t i = 0; i < sectors.size(); ++i) {
    sum += std::max(0, sectors[i].Probability);
    if (r <= sum && sectors[i].Probability > 0) return int(i);
  }
  return 0;
}

void FortuneWheelManager::setText(eng::GameObject* go, const std::string& text) {
  if (!go) return;
  if (auto* t = go->GetComponentInChildren<eng::Text>()) t->text = text;
}

void FortuneWheelManager::showCoins(int value) { setText(CurrentCoinsText, accounts::CoinsText(value)); }

// A timeToFreeText already set by the layout is kept; otherwise the indicator's first text child
// is used.
void FortuneWheelManager::Start() {
  if (TimeToFreeTurnIndicator && !timeToFreeText)
    if (auto* t = TimeToFreeTurnIndicator->GetComponentInChildren<eng::Text>()) timeToFreeText = t->gameObject();
  for (auto& sector : Sectors) setText(sector.ValueTextObject, sector.RewardValue);
  if (!IsFreeTurnEnabled && NextTurnTimerWrapper) NextTurnTimerWrapper->SetActive(false);
}

void FortuneWheelManager::OnEnable() {
  auto& data = GameManager::Instance().local.myPlayerData;
  // The record's time is the one that counts, so a free spin on another device shows here.
  if (data.data && data.data->count(MyPlayerData::FortuneWheelLastFreeKey) && !_isSaving)
    device().store().SetString(LAST_FREE_TURN_TIME_NAME, data.data->at(MyPlayerData::FortuneWheelLastFreeKey));
  if (DeltaCoinsText) DeltaCoinsText->SetActive(false);
  // The counter shows the purse whenever the window opens.
  _currentCoinsAmount = _previousCoinsAmount = GameManager::Instance().local.myPlayerData.GetCoins();
  showCoins(_currentCoinsAmount);
  if (!IsFreeTurnEnabled) return;
  // The sync may answer after this component is destroyed. The lambda holds its own share of the
  // flag, so it can test it before touching any member.
  auto alive = alive_;
  economy::ServerClock::Of(device()).Sync(device(), [this, alive](bool ok) {
    if (!*alive) return;
    if (!ok) eng::Log("Fortune wheel: the backend's clock is not known, no free spin now");
    if (ok && !_isSaving) SetNextFreeTime();
  });
}

void FortuneWheelManager::OnDisable() {
  CancelInvoke();
  // A spin cut short by closing the window is already saved: show its end at once.
  economy::ReleasePurse(device());
  if (_isStarted) {
    _isStarted = false;
    _currentLerpRotationTime = kSpinSeconds;
    if (Circle) Circle->transform().rotation = _finalAngle;
    _startAngle = std::fmod(_finalAngle, 360.f);
  }
}

void FortuneWheelManager::OnDestroy() { *alive_ = false; }

// Returns the time from which the interval is counted, in ticks. It only reads, so seeding a
// missing time is left to SetNextFreeTime.
int64_t FortuneWheelManager::lastFreeTicks() const {
  auto now = economy::ServerClock::Of(device()).NowTicks(device());
  int64_t present = now.value_or(0);
  // The later of the device's and the record's time: neither an edited device store nor a
  // second device can bring the free spin forward.
  auto stored = ParseTicks(device().store().GetString(LAST_FREE_TURN_TIME_NAME, ""));
  const auto& data = GameManager::Instance().local.myPlayerData.data;
  if (data)
    if (auto it = data->find(MyPlayerData::FortuneWheelLastFreeKey); it != data->end())
      if (auto fromRecord = ParseTicks(it->second); fromRecord && (!stored || *fromRecord > *stored)) stored = fromRecord;
  // Missing: a free spin taken now. In the future (another clock, a wound clock): now.
  if (!stored || *stored > present) return present;
  return *stored;
}

// Recomputes the due time from the stored times; safe to repeat, since an existing stored time is
// not overwritten. It needs a known clock to give a meaningful result, so OnEnable calls it only
// after a successful sync.
void FortuneWheelManager::SetNextFreeTime() {
  _timerRemainingHours = TimerMaxHours;
  _timerRemainingMinutes = TimerMaxMinutes;
  _timerRemainingSeconds = TimerMaxSeconds;
  auto& store = device().store();
  auto now = economy::ServerClock::Of(device()).NowTicks(device());
  // A player with no stored time starts the wait now, so the first free spin comes one full
  // interval later, not at once.
  if (now && !store.HasKey(LAST_FREE_TURN_TIME_NAME)) store.SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(*now));
  _nextFreeTurnTime = lastFreeTicks() + IntervalTicks(TimerMaxHours, TimerMaxMinutes, TimerMaxSeconds);
  // Cleared even if the spin is already due; the next UpdateFreeTurnTimer sets it again from the
  // clock.
  _isFreeTurnAvailable = false;
}

// Stops working once the free spin is available; only SetNextFreeTime clears that flag and
// restarts the countdown.
void FortuneWheelManager::UpdateFreeTurnTimer() {
  if (_isFreeTurnAvailable) return;
  auto now = economy::ServerClock::Of(device()).NowTicks(device());
  // A due time of 0 means SetNextFreeTime has not run yet. Without this test the remaining time
  // would come out as 0 and the spin would show as ready.
  if (!now || _nextFreeTurnTime == 0) {
    if (FreeTurnIndicator) FreeTurnIndicator->SetActive(false);
    if (TimeToFreeTurnIndicator) TimeToFreeTurnIndicator->SetActive(true);
    setText(NextFreeTurnTimerText, "--:--:--");
    setText(timeToFreeText, "--:--:--");
    return;
  }
  // Whole seconds, rounded down and never negative: 3725 seconds become 1, 2 and 5, shown as
  // 01:02:05. Anything under one second becomes 0 and counts as ready, the same limit that
  // TurnWheel's record check uses.
  int64_t remaining = std::max<int64_t>(0, _nextFreeTurnTime - *now) / economy::kTicksPerSecond;
  _timerRemainingHours = int(remaining / 3600);
  _timerRemainingMinutes = int(remaining / 60 % 60);
  _timerRemainingSeconds = int(remaining % 60);
  if (_timerRemainingHours < 1 && _timerRemainingMinutes < 1 && _timerRemainingSeconds < 1) {
    if (FreeTurnIndicator) FreeTurnIndicator->SetActive(true);
    if (TimeToFreeTurnIndicator) TimeToFreeTurnIndicator->SetActive(false);
    setText(NextFreeTurnTimerText, "Ready!");
    _isFreeTurnAvailable = true;
    return;
  }
  if (FreeTurnIndicator) FreeTurnIndicator->SetActive(false);
  if (TimeToFreeTurnIndicator) TimeToFreeTurnIndicator->SetActive(true);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", _timerRemainingHours, _timerRemainingMinutes, _timerRemainingSeconds);
  setText(NextFreeTurnTimerText, buf);
  setText(timeToFreeText, buf);
}

void FortuneWheelManager::EnableButton(eng::GameObject* button) {
  if (!button) return;
  if (auto* b = button->GetComponent<eng::Button>()) b->interactable = true;
  if (auto* img = button->GetComponent<eng::Image>()) img->color = {1, 1, 1, 1};
}

void FortuneWheelManager::DisableButton(eng::GameObject* button) {
  if (!button) return;
  if (auto* b = button->GetComponent<eng::Button>()) b->interactable = false;
  if (auto* img = button->GetComponent<eng::Image>()) img->color = {1, 1, 1, 0.5f};
}

void FortuneWheelManager::ShowFreeTurnButton() {
  if (FreeTurnButton) FreeTurnButton->SetActive(true);
}

void FortuneWheelManager::ShowPaidTurnButton() {
  if (PaidTurnButton) PaidTurnButton->SetActive(true);
  if (FreeTurnButton) FreeTurnButton->SetActive(false);
}

// Exactly one of three cases applies: a free spin is due, paid spins are switched off (the free
// button stays visible but greyed), or a paid spin is offered if the purse covers TurnCost.
void FortuneWheelManager::ShowTurnButtons() {
  const bool busy = _isStarted || _isSaving;
  if (_isFreeTurnAvailable) {
    ShowFreeTurnButton();
    if (PaidTurnButton) PaidTurnButton->SetActive(false);
    busy ? DisableFreeTurnButton() : EnableFreeTurnButton();
  } else if (!IsPaidTurnEnabled) {
    ShowFreeTurnButton();
    DisableFreeTurnButton();
  } else {
    ShowPaidTurnButton();
    bool affordable = GameManager::Instance().local.myPlayerData.GetCoins() >= TurnCost;
    !busy && affordable ? EnablePaidTurnButton() : DisablePaidTurnButton();
  }
}

// The buttons are set before the countdown, so a spin that becomes ready in this frame changes
// them in the next one.
void FortuneWheelManager::Update() {
  ShowTurnButtons();
  if (IsFreeTurnEnabled) UpdateFreeTurnTimer();
  if (!_isStarted) return;
  _currentLerpRotationTime += device().deltaTime();
  if (_currentLerpRotationTime > kSpinSeconds) return endSpin();
  float s = _currentLerpRotationTime / kSpinSeconds;
  // Eases in and out with zero speed at both ends: s = 0.25 gives about 0.10 and s = 0.5 gives
  // 0.5. The clamp keeps rounding from carrying the wheel past its target.
  float e = std::clamp(s * s * s * (s * (6 * s - 15) + 10), 0.f, 1.f);
  if (Circle) Circle->transform().rotation = _startAngle + (_finalAngle - _startAngle) * e;
}

float FortuneWheelManager::currentAngle() const { return Circle ? Circle->transform().rotation : 0.f; }

// A free spin is used first whenever one is available, so the player is not charged by mistake.
void FortuneWheelManager::TurnWheelButtonClick() {
  if (_isFreeTurnAvailable)
    TurnWheel(true);
  else if (IsPaidTurnEnabled && GameManager::Instance().local.myPlayerData.GetCoins() >= TurnCost)
    TurnWheel(false);
}

void FortuneWheelManager::TurnWheel(bool isFree) {
  if (_isStarted || _isSaving || Sectors.empty()) return;
  auto& data = GameManager::Instance().local.myPlayerData;
  if (isFree && !_isFreeTurnAvailable) return;
  if (!isFree && (!IsPaidTurnEnabled || data.GetCoins() < TurnCost)) return;
  auto now = economy::ServerClock::Of(device()).NowTicks(device());
  if (isFree && !now) return;

  const int cost = isFree ? 0 : TurnCost;
  _isSaving = true;
  // The purse shows the spin's charge, not its prize, until the wheel stops.
  economy::HoldPurse(device(), data.GetCoins() - cost);
  // The backend times the free spin, charges a paid one and draws the sector (the weights as
  // the window shows them); the wheel only turns onto what it drew.
  auto alive = alive_;
  svc::EconomyRequest request{"spinWheel", {}, {}, {{"paid", !isFree}}};
  data.ServerAction("Fortune wheel spin", request,
                    [this, alive, isFree](WriteResult result, const svc::EconomyResult& r, const std::string&) {
                      if (!*alive) return;
                      _isSaving = false;
                      auto sector = r.Numbers.find("sector");
                      if (result != WriteResult::Written || sector == r.Numbers.end() || sector->second < 0 ||
                          sector->second >= int64_t(Sectors.size())) {
                        economy::ReleasePurse(device());
                        if (isFree) SetNextFreeTime();
                        return;
                      }
                      _finalSectorIndex = int(sector->second);
                      // The backend's reward is the one paid; the sector shows it.
                      if (auto reward = r.Numbers.find("reward"); reward != r.Numbers.end())
                        Sectors[size_t(_finalSectorIndex)].RewardCoinsAmount = int(reward->second);
                      int64_t spunAt = 0;
                      if (auto t = r.Data.find(MyPlayerData::FortuneWheelLastFreeKey); t != r.Data.end())
                        spunAt = ParseTicks(t->second).value_or(0);
                      beginTurning(isFree, spunAt);
                    });
}

void FortuneWheelManager::beginTurning(bool isFree, int64_t spunAt) {
  _currentLerpRotationTime = 0;
  _finalAngle = float(SectorAngle(_finalSectorIndex, int(Sectors.size())) + 1800);
  _isStarted = true;
  _previousCoinsAmount = _currentCoinsAmount;
  if (isFree) {
    device().store().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(spunAt));
    SetNextFreeTime();
  } else {
    _currentCoinsAmount -= TurnCost;
    setText(DeltaCoinsText, "-" + accounts::CoinsText(TurnCost));
    if (DeltaCoinsText) DeltaCoinsText->SetActive(true);
    Invoke("HideDelta", 1.f, [this] {
      if (DeltaCoinsText) DeltaCoinsText->SetActive(false);
    });
    StartCoroutine(CountCoins());
  }
  // Closed while saving: the spin is done, only not shown.
  if (!isActiveAndEnabled()) OnDisable();
}

void FortuneWheelManager::endSpin() {
  _isStarted = false;
  _currentLerpRotationTime = kSpinSeconds;
  if (Circle) Circle->transform().rotation = _finalAngle;
  _startAngle = std::fmod(_finalAngle, 360.f);
  if (_finalSectorIndex >= 0 && _finalSectorIndex < int(Sectors.size())) {
    auto& sector = Sectors[size_t(_finalSectorIndex)];
    if (sector.RewardCallback.empty()) RewardCoins(sector.RewardCoinsAmount);
    for (auto& call : sector.RewardCallback) call();
    match::ShowToast(device(), "You won " + accounts::CoinsText(sector.RewardCoinsAmount) + " coins!");
  }
  economy::ReleasePurse(device());
  Invoke("HideDelta", 1.f, [this] {
    if (DeltaCoinsText) DeltaCoinsText->SetActive(false);
  });
}

void FortuneWheelManager::RewardCoins(int awardCoins) {
  _previousCoinsAmount = _currentCoinsAmount;
  _currentCoinsAmount += awardCoins;
  setText(DeltaCoinsText, "+" + accounts::CoinsText(awardCoins));
  if (DeltaCoinsText) DeltaCoinsText->SetActive(true);
  StartCoroutine(CountCoins());
}

// Moves the shown number in a straight line over half a second: from 1000 to 1300 it shows 1150
// after 0.25 seconds. The last step sets the exact value, whatever the frame times were.
eng::Routine FortuneWheelManager::CountCoins() {
  for (float elapsed = 0; elapsed < 0.5f; elapsed += device().deltaTime()) {
    showCoins(int(std::floor(float(_previousCoinsAmount) + float(_currentCoinsAmount - _previousCoinsAmount) * 2 * elapsed)));
    co_await eng::NextFrame();
  }
  _previousCoinsAmount = _currentCoinsAmount;
  showCoins(_currentCoinsAmount);
}

// Clears the device's copy only; a time in the record still counts in lastFreeTicks.
void FortuneWheelManager::ResetTimer() { device().store().DeleteKey(LAST_FREE_TURN_TIME_NAME); }
