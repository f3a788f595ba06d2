// The fortune wheel window: a free spin once per interval, paid spins between them, a weighted
// draw, and the wheel turning for four seconds onto the drawn sector.
//
// A spin's charge (or the use of the free spin) and its reward are one record update, made
// before the wheel turns; the turning only shows what is already saved, so closing the window
// mid-spin loses nothing. The free spin's time is measured against the backend's clock in UTC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "economy/FortuneWheelSector.h"
#include "services/engine.h"

class FortuneWheelManager : public eng::Component {
 public:
  eng::GameObject* FreeTurnIndicator = nullptr;
  eng::GameObject* timeToFreeText = nullptr;  // taken from TimeToFreeTurnIndicator at start
  eng::GameObject* TimeToFreeTurnIndicator = nullptr;
  eng::GameObject* PaidTurnButton = nullptr;
  eng::GameObject* FreeTurnButton = nullptr;
  eng::GameObject* Circle = nullptr;
  eng::GameObject* DeltaCoinsText = nullptr;
  eng::GameObject* CurrentCoinsText = nullptr;
  eng::GameObject* NextTurnTimerWrapper = nullptr;
  eng::GameObject* NextFreeTurnTimerText = nullptr;
  int TurnCost = 300;
  std::vector<FortuneWheelSector> Sectors;
  int TimerMaxHours = 0, TimerMaxMinutes = 10, TimerMaxSeconds = 0;
  static inline const std::string LAST_FREE_TURN_TIME_NAME = "LastFreeTurnTimeTicks";
  bool IsPaidTurnEnabled = true;
  bool IsFreeTurnEnabled = true;

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

  void TurnWheelButtonClick();
  // Every way to spin goes through the checks of TurnWheel.
  void TurnWheelForFree() { TurnWheel(true); }
  void TurnWheelForCoins() { TurnWheel(false); }
  void TurnWheel(bool isFree);
  // Shows a sector's reward on the wheel's counter (the coins are already in the record).
  void RewardCoins(int awardCoins);

  void SetNextFreeTime();
  void UpdateFreeTurnTimer();
  void ShowTurnButtons();
  void EnableButton(eng::GameObject* button);
  void DisableButton(eng::GameObject* button);
  void EnableFreeTurnButton() { EnableButton(FreeTurnButton); }
  void DisableFreeTurnButton() { DisableButton(FreeTurnButton); }
  void EnablePaidTurnButton() { EnableButton(PaidTurnButton); }
  void DisablePaidTurnButton() { DisableButton(PaidTurnButton); }
  void ShowFreeTurnButton();
  void ShowPaidTurnButton();
  void ResetTimer();

  // --- state, for the window and for tests
  bool isStarted() const { return _isStarted; }
  bool isSaving() const { return _isSaving; }
  bool isFreeTurnAvailable() const { return _isFreeTurnAvailable; }
  int currentCoinsAmount() const { return _currentCoinsAmount; }
  int finalSectorIndex() const { return _finalSectorIndex; }
  float finalAngle() const { return _finalAngle; }
  float currentAngle() const;
  // Sector i's angle: (360 div n) * (i + 1) degrees.
  static int SectorAngle(int index, int count) { return count > 0 ? (360 / count) * (index + 1) : 0; }
  // The weighted draw: r from 1 to the sum of weights; the first sector whose running sum
  // reaches r. Weights below 0 count as 0; with no weight at all the first sector.
  static int DrawSector(const std::vector<FortuneWheelSector>& sectors, int r);
  static int TotalWeight(const std::vector<FortuneWheelSector>& sectors);

 private:
  int64_t lastFreeTicks() const;
  void beginTurning(bool isFree, int64_t spunAt);
  void endSpin();
  void showCoins(int value);
  void setText(eng::GameObject* go, const std::string& text);
  eng::Routine CountCoins();

  bool _isStarted = false;
  bool _isSaving = false;  // the spin's record update is under way
  float _finalAngle = 0, _startAngle = 0, _currentLerpRotationTime = 0;
  int _currentCoinsAmount = 1000, _previousCoinsAmount = 0;
  int _timerRemainingHours = 0, _timerRemainingMinutes = 0, _timerRemainingSeconds = 0;
  int64_t _nextFreeTurnTime = 0;
  bool _isFreeTurnAvailable = false;
  int _finalSectorIndex = -1;
  float _countElapsed = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
