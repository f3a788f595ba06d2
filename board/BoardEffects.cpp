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

// The pictures, drawn once for the process; each piece is tinted. A ring lies on a wider, dark
// ring and the pieces come in white and a colour, so that they show on every square.
eng::PicturePtr RingPicture() { return art::Ring(128, 14, {1, 1, 1, 1}); }
eng::PicturePtr EdgePicture() { return art::Ring(128, 22, {1, 1, 1, 1}); }
// The finish's rings grow over the whole board: thinner, so that they stay light.
eng::PicturePtr ThinRingPicture() { return art::Ring(256, 10, {1, 1, 1, 1}); }
eng::PicturePtr ThinEdgePicture() { return art::Ring(256, 18, {1, 1, 1, 1}); }
eng::PicturePtr DiscPicture() { return art::Circle(64, {1, 1, 1, 1}); }
eng::PicturePtr SparkPicture() { return art::Icon(art::IconKind::Star); }
eng::PicturePtr PiecePicture() { return art::RoundedRect(24, 40, 6, {1, 1, 1, 1}); }

const eng::Color kWhite{1, 1, 1, 1};
const eng::Color kEdge = eng::Color::RGB(0x23313a, 0.45f);
const eng::Color kGold = eng::Color::RGB(0xffc83d);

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

// A ring of `colour` on its dark edge, drawn under it.
void Ring(eng::GameObject* root, const std::string& name, eng::Color colour, bool thin = false) {
  Piece(root, name + "Edge", thin ? ThinEdgePicture() : EdgePicture(), {kCell, kCell}, kEdge);
  Piece(root, name, thin ? ThinRingPicture() : RingPicture(), {kCell, kCell}, colour);
}

// Confetti in the players' colours, whatever the seats' colours are on this device.
const eng::Color kConfetti[] = {eng::Color::RGB(0xffc83d), eng::Color::RGB(0x2fae4e), eng::Color::RGB(0xd9473b),
                                eng::Color::RGB(0x2f7fd9), eng::Color::RGB(0xffffff)};

}  // namespace

float Seconds(Kind kind) {
  switch (kind) {
    case Kind::Capture: return 0.6f;
    case Kind::Home: return 0.8f;
    case Kind::Finish: return 1.6f;
  }
  return 0.5f;
}

void Play(eng::GameObject* layer, Kind kind, eng::Vector2 position, eng::Color colour, int place) {
  if (!layer) return;
  auto& d = layer->device();
  auto* root = d.CreateObject(NameOf(kind), layer);
  root->transform().anchoredPosition = position;
  root->transform().sizeDelta = {kCell, kCell};
  colour.a = 1;
  switch (kind) {
    case Kind::Capture:
      Piece(root, "Flash", DiscPicture(), {kCell, kCell}, kWhite);
      Ring(root, "Ring", colour);
      for (int k = 0; k < 10; ++k) Piece(root, "Dot" + std::to_string(k), DiscPicture(), {11, 11}, k % 2 ? kWhite : colour);
      break;
    case Kind::Home:
      Piece(root, "Flash", DiscPicture(), {kCell, kCell}, kWhite);
      Ring(root, "Ring", kGold);
      for (int k = 0; k < 6; ++k) Piece(root, "Spark" + std::to_string(k), SparkPicture(), {16, 16}, kWhite);
      break;
    case Kind::Finish:
      Ring(root, "Ring", kGold, true);
      Ring(root, "Ring2", colour, true);
      for (int k = 0; k < 24; ++k)
        Piece(root, "Confetti" + std::to_string(k), PiecePicture(), {8, 13}, kConfetti[k % 5]);
      if (auto badge = art::PlaceBadge(place)) Piece(root, "Badge", badge, {2 * kCell, 2 * kCell}, kWhite);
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
  int pieces = 0;
  for (auto& child : gameObject()->children()) {
    const auto& n = child->name();
    pieces += n.rfind("Dot", 0) == 0 || n.rfind("Spark", 0) == 0 || n.rfind("Confetti", 0) == 0;
  }
  int k = 0;
  for (auto& child : gameObject()->children()) {
    auto* go = child.get();
    auto& rt = go->transform();
    auto* img = go->GetComponent<eng::Image>();
    if (!img) continue;
    const std::string& name = go->name();
    auto size = [&](float cells) { rt.sizeDelta = {kCell * cells, kCell * cells}; };
    if (name == "Flash") {
      // A short white flash under everything else.
      const float f = std::min(1.f, t / 0.35f);
      size(0.6f + 1.2f * f);
      img->color.a = 0.85f * (1.f - f);
    } else if (name.rfind("Ring", 0) == 0) {
      const bool second = name.rfind("Ring2", 0) == 0;
      const float from = kind == Kind::Finish ? (second ? 1.5f : 2.f) : 0.5f;
      const float to = kind == Kind::Capture ? 2.4f : (kind == Kind::Home ? 2.6f : (second ? 7.f : 9.5f));
      const float edge = name.size() > 4 && name.compare(name.size() - 4, 4, "Edge") == 0 ? 1.06f : 1.f;
      size((from + (to - from) * out) * edge);
      img->color.a = (edge > 1.f ? 0.45f : 1.f) * fade;
    } else if (name == "Badge") {
      // The place comes in large, settles, and goes at the end.
      const float pop = t < 0.2f ? 0.4f + 4.f * t : (t < 0.3f ? 1.2f - 2.f * (t - 0.2f) : 1.f);
      size(2.f * pop);
      img->color.a = t < 0.75f ? 1.f : std::max(0.f, 1.f - (t - 0.75f) / 0.25f);
    } else {
      const float angle = 2.f * kPi * float(k) / float(pieces > 0 ? pieces : 1) + (kind == Kind::Home ? kPi / 6.f : 0.f);
      ++k;
      float reach = kCell;
      eng::Vector2 drift{0, 0};
      switch (kind) {
        case Kind::Capture: reach = 1.4f * kCell; break;
        case Kind::Home:
          reach = 0.9f * kCell;
          drift = {0, 0.8f * kCell * t};  // the sparks rise
          rt.rotation = 90.f * t;
          break;
        case Kind::Finish:
          reach = (3.5f + 1.5f * float(k % 3)) * kCell;
          drift = {0, -2.f * kCell * t * t};  // and the confetti falls
          rt.rotation = 360.f * t * (k % 2 ? 1.f : -1.f) + 25.f * float(k);
          break;
      }
      rt.anchoredPosition = {std::cos(angle) * reach * out + drift.x, std::sin(angle) * reach * out + drift.y};
      img->color.a = kind == Kind::Finish ? std::min(1.f, 2.f * fade) : fade;
    }
  }
}
