// Small builders for the match screen's layout: positioned nodes, pictures, texts, buttons and
// rounded panels, in canvas units (y up, positions from the parent's centre unless anchored).
#pragma once

#include <functional>
#include <string>

#include "services/engine.h"

namespace game_scene::ui {

eng::GameObject* Node(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size);
// A node anchored at a point of its parent (0..1 each way), pivot at its own centre.
eng::GameObject* Anchored(eng::GameObject* parent, const std::string& name, eng::Vector2 anchor, eng::Vector2 pos,
                          eng::Vector2 size);
eng::Image* AddImage(eng::GameObject* go, eng::PicturePtr picture, eng::Color color = {1, 1, 1, 1}, bool raycast = false);
eng::GameObject* Picture(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                         eng::PicturePtr picture, eng::Color color = {1, 1, 1, 1});
// A rounded panel of `color` that catches the pointer (so what lies below cannot be pressed).
eng::GameObject* Panel(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                       eng::Color color, int radius = 28);
eng::Text* AddText(eng::GameObject* go, const std::string& text, int fontSize, eng::Color color, bool bold = false,
                   eng::TextAnchor align = eng::TextAnchor::MiddleCenter);
eng::GameObject* Label(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                       const std::string& text, int fontSize, eng::Color color, bool bold = false,
                       eng::TextAnchor align = eng::TextAnchor::MiddleCenter);
// The label's text stays on one line inside its rectangle: smaller, then cut with an ellipsis
// (names, which may be 16 wide letters). Returns the label.
eng::GameObject* FitOneLine(eng::GameObject* label);
eng::Button* AddButton(eng::GameObject* go, std::function<void()> onClick);
// A rounded button with a centred caption.
eng::GameObject* TextButton(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                            const std::string& caption, eng::Color fill, std::function<void()> onClick, int fontSize = 40);
// A button showing a picture (an icon).
eng::GameObject* IconButton(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, eng::Vector2 size,
                            eng::PicturePtr picture, std::function<void()> onClick);
// A full-screen veil that catches the pointer (what lies below cannot be pressed): the ground of
// every window. Shown, it goes over its siblings (`RaiseWhenShown`, window_stack.h).
eng::GameObject* Dimmer(eng::GameObject* parent, const std::string& name);
// An AudioSource with a clip.
eng::AudioSource* AddSound(eng::GameObject* go, eng::SoundPtr clip);

// Colours of the match screen.
namespace palette {
inline const eng::Color kBackground = eng::Color::RGB(0x123a4a);
inline const eng::Color kBackgroundLight = eng::Color::RGB(0x1d5468);
inline const eng::Color kPanel = eng::Color::RGB(0x0d2b38, 0.92f);
inline const eng::Color kWindow = eng::Color::RGB(0xf4efe4);
inline const eng::Color kInk = eng::Color::RGB(0x23313a);
inline const eng::Color kWhite{1, 1, 1, 1};
inline const eng::Color kGold = eng::Color::RGB(0xffc83d);
inline const eng::Color kGreen = eng::Color::RGB(0x2fae4e);
inline const eng::Color kRed = eng::Color::RGB(0xd9473b);
inline const eng::Color kBlue = eng::Color::RGB(0x2f7fd9);
inline const eng::Color kDim{0, 0, 0, 0.6f};
}  // namespace palette

}  // namespace game_scene::ui
