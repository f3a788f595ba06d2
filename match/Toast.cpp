#include "match/Toast.h"

#include "art/art.h"
#include "match/StayOnTop.h"

namespace match {

namespace {

class ToastController;

// The device's one notice.
struct ToastSlot {
  ToastController* toast = nullptr;
};

class ToastController : public eng::Component {
 public:
  eng::GameObject* panel = nullptr;
  eng::Text* text = nullptr;

  void OnDestroy() override {
    auto& slot = device().Singleton<ToastSlot>();
    if (slot.toast == this) slot.toast = nullptr;
  }
  void show(const std::string& line, float seconds) {
    text->text = line;
    panel->SetActive(true);
    CancelInvoke("hide");
    Invoke("hide", seconds, [this] { panel->SetActive(false); });
  }
  std::string showing() const { return panel->activeSelf() ? text->text : std::string(); }
};

ToastController* Make(eng::Device& d) {
  eng::BuildScope build(d);
  auto* root = d.CreateObject("Toast");
  root->transform().Stretch();
  root->DontDestroyOnLoad();
  root->AddComponent<StayOnTop>();  // over every root, also over one made later (a scene, an ad)
  auto* toast = root->AddComponent<ToastController>();
  auto* panel = d.CreateObject("Panel", root);
  auto& t = panel->transform();
  t.anchorMin = t.anchorMax = {0.5f, 0.f};
  t.anchoredPosition = {0, 300};
  t.sizeDelta = {900, 120};
  auto* back = panel->AddComponent<eng::Image>();
  back->sprite = art::RoundedRectSliced(48, eng::Color::RGB(0x0b1f29, 0.94f));
  back->sliceBorder = art::SliceBorder(48);
  back->raycastTarget = false;
  auto* label = d.CreateObject("Text", panel);
  label->transform().Stretch();
  label->transform().sizeDelta = {-48, 0};
  auto* text = label->AddComponent<eng::Text>();
  text->fontSize = 40;
  text->bold = true;
  text->color = {1, 1, 1, 1};
  toast->panel = panel;
  toast->text = text;
  panel->SetActive(false);
  return toast;
}

}  // namespace

void ShowToast(eng::Device& device, const std::string& text, float seconds) {
  if (text.empty()) return;
  auto& slot = device.Singleton<ToastSlot>();
  if (!slot.toast) slot.toast = Make(device);
  slot.toast->show(text, seconds);
  eng::Log("Toast: " + text);
}

std::string ToastText(eng::Device& device) {
  auto& slot = device.Singleton<ToastSlot>();
  return slot.toast ? slot.toast->showing() : std::string();
}

}  // namespace match
