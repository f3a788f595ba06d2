// The "vs Computer" window: two or four seats and a rule variant, then an offline match
// against bots. It has no bid and changes no coins, so bots cannot be farmed.
#pragma once

#include <vector>

#include "match/MyGameType.h"
#include "services/engine.h"

class VsComputerController : public eng::Component {
 public:
  int seats = 2;
  MyGameMode mode = MyGameMode::Classic;
  // The option buttons, lit while chosen.
  eng::GameObject* twoSeats = nullptr;
  eng::GameObject* fourSeats = nullptr;
  std::vector<eng::GameObject*> modes;  // Classic, Master, Quick in the order of MyGameMode
  eng::GameObject* window = nullptr;

  void OnEnable() override { refresh(); }
  void ChooseSeats(int count);
  void ChooseMode(MyGameMode m);
  void Play();

 private:
  void refresh();
};
