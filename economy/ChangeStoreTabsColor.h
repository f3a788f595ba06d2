// The shop's tabs: the selected one in its own colour, the others in a darker blue.
#pragma once

#include <vector>

#include "services/engine.h"

class ChangeStoreTabsColor : public eng::Component {
 public:
  std::vector<eng::GameObject*> tabs;
  eng::Color normalColor{1, 1, 1, 1};
  eng::Color otherColor{0, 51 / 255.f, 120 / 255.f, 1};

  void Start() override;
  void SetSelectectedTab(int index);
  int selected() const { return selected_; }

 private:
  int selected_ = -1;
};
