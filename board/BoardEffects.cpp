#include "board/BoardEffects.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "art/art.h"
#include "services/tween.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kCell = 40.f;  // a square, in the board's units
}  // namespace

namespace board_fx {

namespace {

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Capture: return "CaptureEffect";
    case Kind::Home: return "HomeEffect";
    case Kind::Finish: return "FinishEffect";
  }
  return "Effect";
}

// The pictures, drawn once for the process.
eng::PicturePtr RingPicture() { return art::Ring(128, 14, {1, 1, 1, 1}); }
eng::PicturePtr DotPicture() { return art::Circle(32, {1, 1, 1, 1}); }
eng::PicturePtr SparkPicture() { return art::Icon(art::IconKind::Star); }
eng::PicturePtr PiecePicture() { return art::RoundedRect(24, 40, 6, {1, 1, 1, 1}); }

eng::GameObject* Piece(eng::GameObject* parent, const std::string& name, eng::PicturePtr picture, eng::Vector2 size,
                       eng::Color colour) {
  auto& d = parent->device();
  auto* go = d.CreateObject(name, parent);
  go->transform().sizeDelta = size;
  auto* img = go->AddComponent<eng::Image>();
  img->sprite = std::move(picture);
  img->color = colour;
  img->raycastTarget = false;
  return go;
}

// Confetti in the players' colours, whatever the seats' colours are on this device.
const eng::Color kConfetti[] = {eng::Color::RGB(0xffc83d), eng::Color::RGB(0x2fae4e), eng::Color::RGB(0xd9473b),
                                eng::Color::RGB(0x2f7fd9), eng::Color::RGB(0xffffff)};

}  // namespace

float Seconds(Kind kind) {
  switch (kind) {
    case Kind::Capture: return 0.55f;
    case Kind::Home: return 0.8f;
    case Kind::Finish: return 1.4f;
  }
  return 0.5f;
}

void Play(eng::GameObject* layer, Kind kind, eng::Vector2 position, eng::Color colour) {
  if (!layer) return;
  auto& d = layer->device();
  auto* root = d.CreateObject(NameOf(kind), layer);
  root->transform().anchoredPosition = position;
  root->transform().sizeDelta = {kCell, kCell};
  const eng::Color gold = eng::Color::RGB(0xffc83d);
  switch (kind) {
    case Kind::Capture:
      Piece(root, "Ring", RingPicture(), {kCell, kCell}, colour);
      for (int k = 0; k < 8; ++k) Piece(root, "Dot" + std::to_string(k), DotPicture(), {9, 9}, colour);
      break;
    case Kind::Home:
      Piece(root, "Ring", RingPicture(), {kCell, kCell}, gold);
      for (int k = 0; k < 6; ++k) Piece(root, "Spark" + std::to_string(k), SparkPicture(), {14, 14}, gold);
      break;
    case Kind::Finish:
      Piece(root, "Ring", RingPicture(), {kCell, kCell}, gold);
      Piece(root, "Ring2", RingPicture(), {kCell, kCell}, colour);
      for (int k = 0; k < 20; ++k)
        Piece(root, "Confetti" + std::to_string(k), PiecePicture(), {8, 13}, kConfetti[k % 5]);
      break;
  }
  auto* fx = root->AddComponent<BoardEffect>();
  fx->kind = kind;
  fx->begin(Seconds(kind));
}

int Showing(eng::GameObject* layer, Kind kind) {
  int n = 0;
  if (layer)
    for (auto& c : layer->children())
      if (c->activeSelf() && !c->destroyed() && c->name() == NameOf(kind)) ++n;
  return n;
}

}  // namespace board_fx

void BoardEffect::begin(float seconds) {
  pose(0);
  eng::TweenSpec spec;
  spec.duration = seconds;
  spec.owner = this;
  spec.poseOnly = true;  // the pieces' places and colours are all it changes
  spec.onUpdate = [this](float t) { pose(t); };
  spec.onComplete = [this] { device().Destroy(gameObject()); };
  eng::StartTween(std::move(spec));
}

// Every piece's place, size and fading at progress t (0..1) of the effect.
void BoardEffect::pose(float t) {
  using board_fx::Kind;
  const float out = 1.f - (1.f - t) * (1.f - t);  // fast, then slowing down
  const float fade = 1.f - t;
  int k = 0;
  const int pieces = int(gameObject()->children().size()) - (kind == Kind::Finish ? 2 : 1);
  for (auto& child : gameObject()->children()) {
    auto* go = child.get();
    auto& rt = go->transform();
    auto* img = go->GetComponent<eng::Image>();
    const std::string& name = go->name();
    if (name == "Ring" || name == "Ring2") {
      const float from = kind == Kind::Finish ? 1.f : 0.5f;
      const float to = kind == Kind::Capture ? 2.2f : (kind == Kind::Home ? 2.6f : (name == "Ring" ? 9.f : 6.5f));
      const float s = from + (to - from) * out;
      rt.sizeDelta = {kCell * s, kCell * s};
      if (img) img->color.a = fade;
      continue;
    }
    const float angle = 2.f * kPi * float(k) / float(pieces > 0 ? pieces : 1) + (kind == Kind::Home ? kPi / 6.f : 0.f);
    ++k;
    float reach = kCell;
    eng::Vector2 drift{0, 0};
    switch (kind) {
      case Kind::Capture: reach = 1.3f * kCell; break;
      case Kind::Home:
        reach = 0.9f * kCell;
        drift = {0, 0.8f * kCell * t};  // the sparks rise
        break;
      case Kind::Finish:
        reach = (3.5f + 1.5f * float(k % 3)) * kCell;
        drift = {0, -2.f * kCell * t * t};  // and the confetti falls
        rt.rotation = 360.f * t * (k % 2 ? 1.f : -1.f) + 25.f * float(k);
        break;
    }
    rt.anchoredPosition = {std::cos(angle) * reach * out + drift.x, std::sin(angle) * reach * out + drift.y};
    if (img) img->color.a = kind == Kind::Finish ? std::min(1.f, 2.f * fade) : fade;
  }
}
