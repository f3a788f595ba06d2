#include "scenes/widgets/widgets.h"

#include "art/art.h"

namespace widgets {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

Window MakeWindow(eng::GameObject* parent, const std::string& name, const std::string& title, eng::Vector2 size,
                  eng::Vector2 pos) {
  Window w;
  w.root = Dimmer(parent, name);
  w.panel = Panel(w.root, "Panel", pos, size, pal::kWindow, 44);
  // The band's centre is 70 below the top edge: with a height of 1000 it is at 430, and its top at
  // 485 leaves a margin of 15.
  auto* band = Panel(w.panel, "TitleBand", {0, size.y / 2 - 70}, {size.x - 40, 110}, pal::kBackgroundLight, 36);
  // The decoration must not catch pointer events meant for what lies under it.
  band->GetComponent<eng::Image>()->raycastTarget = false;
  w.title = Label(band, "Title", {0, 0}, {size.x - 80, 100}, title, 50, pal::kWhite, true);
  w.root->SetActive(false);
  return w;
}

namespace {

// Stars in place of a password's characters.
class PasswordMask : public eng::Component {
 public:
  eng::InputField* field = nullptr;
  void Awake() override {
    // Awake uses `field`, so it must be set before Awake runs. Just the displayed text is
    // replaced; the typed password stays in the input field.
    field->onValueChanged.AddListener([this](const std::string& t) {
      size_t n = 0;
      // UTF-8 continuation bytes are skipped, so a two-byte letter such as "é" gives one star and
      // not two.
      for (unsigned char c : t) n += (c & 0xC0) != 0x80;
      if (field->textComponent) field->textComponent->text = std::string(n, '*');
    });
  }
};

}  // namespace

eng::InputField* Field(eng::GameObject* parent, const std::string& name, const std::string& placeholder,
                       eng::Vector2 pos, eng::Vector2 size, bool password, int characterLimit) {
  auto* box = Node(parent, name, pos, size);
  AddImage(box, art::RoundedRectOutline(int(size.x), int(size.y), 24, pal::kWhite, pal::kBackgroundLight, 4), {1, 1, 1, 1},
           true);
  auto* field = box->AddComponent<eng::InputField>();
  field->placeholder = placeholder;
  field->characterLimit = characterLimit;
  auto* shown = Node(box, "Text", {0, 0}, {size.x - 60, size.y - 10});
  field->textComponent = AddText(shown, "", int(size.y * 0.42f), pal::kInk, false, eng::TextAnchor::MiddleLeft);
  field->textComponent->fitOneLine = true;  // a field holds one line
  if (password) box->AddComponent<PasswordMask>()->field = field;
  return field;
}

eng::GameObject* CoinAmount(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, const std::string& amount,
                            int fontSize, eng::Color color) {
  float icon = float(fontSize) * 1.3f;
  float textWidth = float(fontSize) * 5.f;
  float width = icon + 12 + textWidth;
  auto* row = Node(parent, name + "Row", pos, {width, icon});
  Picture(row, "Coin", {-width / 2 + icon / 2, 0}, {icon, icon}, art::Icon(art::IconKind::Coin));
  // An amount stays on one line, however many digits it has.
  return FitOneLine(Label(row, name, {-width / 2 + icon + 12 + textWidth / 2, 0}, {textWidth, icon}, amount, fontSize, color, true,
                          eng::TextAnchor::MiddleLeft));
}

eng::Toggle* ToggleRow(eng::GameObject* parent, const std::string& name, const std::string& label, eng::Vector2 pos,
                       float width) {
  auto* row = Node(parent, name, pos, {width, 110});
  AddImage(row, art::RoundedRect(int(width), 110, 30, eng::Color::RGB(0xe6dfd0)), {1, 1, 1, 1}, true);
  auto* toggle = row->AddComponent<eng::Toggle>();
  Label(row, "Label", {-70, 0}, {width - 200, 100}, label, 42, pal::kInk, true, eng::TextAnchor::MiddleLeft);
  auto* box = Picture(row, "Box", {width / 2 - 80, 0}, {84, 84}, art::Circle(84, eng::Color::RGB(0xb9b1a2)));
  toggle->graphic = Picture(box, "Check", {0, 0}, {84, 84}, art::Icon(art::IconKind::Check));
  // The switch starts on, and it is set after `graphic` so that the check mark is already there to
  // follow it.
  toggle->setIsOn(true, false);
  return toggle;
}

// A null object or one without a Text is left alone.
void SetText(eng::GameObject* go, const std::string& text) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = text;
}

}  // namespace widgets
