/*
 * Tints the shop's tabs; Start must read tab 2's own colour before the first selection repaints
 * the tabs, or the layout's colour is lost.
 */
#include "economy/ChangeStoreTabsColor.h"

void ChangeStoreTabsColor::Start() {
  if (tabs.size() > 2 && tabs[2])
    if (auto* img = tabs[2]->GetComponent<eng::Image>()) normalColor = img->color;
  SetSelectectedTab(2);
}

void ChangeStoreTabsColor::SetSelectectedTab(int index) {
  selected_ = index;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i])
      if (auto* img = tabs[i]->GetComponent<eng::Image>()) img->color = int(i) == index ? normalColor : otherColor;
}
