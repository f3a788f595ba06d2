#include "scenes/game/ui.h"

#include <algorithm>

#include "art/art.h"
#include "scenes/game/window_stack.h"

namespace game_scene::ui {

eng::GameObject* Node(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size) {
  auto* go = parent->device().CreateObject(name, parent);
  go->transform().anchoredPosition = pos;
  go->transform().sizeDelta = size;
  return go;
}

eng::GameObject* Anchored(eng::GameObject* parent, const std::string& name, eng::Vector2 anchor, eng::Vector2 pos,
                          eng::Vector2 size) {
  auto* go = Node(parent, name, pos, size);
  // Equal minimum and maximum anchors make a single point, so the size stays the given one instead
  // of growing with the parent.
  go->transform().anchorMin = go->transform().anchorMax = anchor;
  return go;
}

eng::Image* AddImage(eng::GameObject* go, eng::PicturePtr picture, eng::Color color, bool raycast) {
  auto* img = go->AddComponent<eng::Image>();
  img->sprite = std::move(picture);
  img->color = color;
  img->raycastTarget = raycast;
  return img;
}

eng::GameObject* Picture(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                         eng::PicturePtr picture, eng::Color color) {
  auto* go = Node(parent, name, pos, size);
  auto* img = AddImage(go, std::move(picture), color);
  img->preserveAspect = true;
  return go;
}

eng::GameObject* Panel(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                       eng::Color color, int radius) {
  auto* go = Node(parent, name, pos, size);
  // Sizes are cut to whole units and kept at 1 or more. The sliced form needs room for both
  // borders and more than 2 units between them on each axis: with a border of 30 the limit is 62,
  // so 63 by 63 is sliced and 62 by 200 gets its own picture. The panel's colour is drawn into the
  // picture, so the Image colour stays white.
  int w = std::max(1, int(size.x)), h = std::max(1, int(size.y)), sliced = 2 * art::SliceBorder(radius) + 2;
  // A large panel stretches a small picture rather than holding one of its own size.
  if (radius >= 0 && w > sliced && h > sliced)
    AddImage(go, art::RoundedRectSliced(radius, color), {1, 1, 1, 1}, true)->sliceBorder = art::SliceBorder(radius);
  else
    AddImage(go, art::RoundedRect(w, h, radius, color), {1, 1, 1, 1}, true);
  return go;
}

eng::Text* AddText(eng::GameObject* go, const std::string& text, int fontSize, eng::Color color, bool bold,
                   eng::TextAnchor align) {
  auto* t = go->AddComponent<eng::Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->color = color;
  t->bold = bold;
  t->alignment = align;
  return t;
}

eng::GameObject* Label(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                       const std::string& text, int fontSize, eng::Color color, bool bold, eng::TextAnchor align) {
  auto* go = Node(parent, name, pos, size);
  AddText(go, text, fontSize, color, bold, align);
  return go;
}

eng::Button* AddButton(eng::GameObject* go, std::function<void()> onClick) {
  auto* b = go->AddComponent<eng::Button>();
  // An empty function is not added; the button still exists and can get listeners later.
  if (onClick) b->onClick.AddListener(std::move(onClick));
  return b;
}

eng::GameObject* TextButton(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                            const std::string& caption, eng::Color fill, std::function<void()> onClick, int fontSize) {
  // The corner radius follows the shorter side: a 600 by 150 button gets 150 / 2.5 = 60.
  auto* go = Panel(parent, name, pos, size, fill, int(std::min(size.x, size.y) / 2.5f));
  AddButton(go, std::move(onClick));
  auto* label = Node(go, "Text", {0, 0}, size);
  AddText(label, caption, fontSize, palette::kWhite, true);
  return go;
}

eng::GameObject* IconButton(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                            eng::PicturePtr picture, std::function<void()> onClick) {
  auto* go = Node(parent, name, pos, size);
  // Unlike in Picture, the image has to be a raycast target here, or the button could not be
  // pressed.
  auto* img = AddImage(go, std::move(picture), {1, 1, 1, 1}, true);
  img->preserveAspect = true;
  AddButton(go, std::move(onClick));
  return go;
}

eng::GameObject* FitOneLine(eng::GameObject* label) {
  if (auto* t = label ? label->GetComponent<eng::Text>() : nullptr) t->fitOneLine = true;
  return label;
}

eng::GameObject* Dimmer(eng::GameObject* parent, const std::string& name) {
  auto* go = Node(parent, name, {0, 0}, {1080, 1920});
  go->transform().Stretch();
  AddImage(go, nullptr, palette::kDim, true);
  go->AddComponent<RaiseWhenShown>();
  return go;
}

eng::AudioSource* AddSound(eng::GameObject* go, eng::SoundPtr clip) {
  auto* s = go->AddComponent<eng::AudioSource>();
  s->clip = std::move(clip);
  return s;
}

}  // namespace game_scene::ui
