// Buttons, toggles and text fields: what a press or a typed key does to them.
#include <string>

#include "services/engine.h"

namespace eng {

bool Button::Press() {
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

// The graphic is set before the equality check, so a call with the current value still brings the
// graphic into line, but sends no notice.
void Toggle::setIsOn(bool on, bool notify) {
  if (graphic) graphic->SetActive(on);
  if (on == isOn_) return;
  isOn_ = on;
  if (notify) onValueChanged.Invoke(on);
}

bool Toggle::Press() {
  if (!interactable || !isActiveAndEnabled()) return false;
  setIsOn(!isOn_);
  return true;
}

namespace {
size_t utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}
// Stops at the lead byte that follows the wanted characters, so none is split: "aéb" is 4 bytes,
// and 2 characters give its first 3 bytes.
std::string utf8Prefix(const std::string& s, size_t chars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}
}  // namespace

void InputField::setText(const std::string& t, bool notify) {
  // A limit of 0 or below means no limit; otherwise code points are counted, not bytes.
  std::string v = characterLimit > 0 && utf8Length(t) > size_t(characterLimit) ? utf8Prefix(t, size_t(characterLimit)) : t;
  if (textComponent) textComponent->text = v;
  // Typing into a full field is cut back to the same text and ends here without a notice.
  if (v == text_) return;
  text_ = std::move(v);
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::TypeText(const std::string& utf8) {
  if (!interactable) return;
  setText(text_ + utf8);
}

void InputField::Backspace() {
  if (!interactable || text_.empty()) return;
  size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  setText(text_.substr(0, i));
}

}  // namespace eng
