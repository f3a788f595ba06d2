// Pointer and keyboard input for a device, without any window: hit testing on the canvas, clicks
// that press buttons, flip toggles and focus text fields, and typing into the focused field.
// The SDL presenter feeds real events here; tests call it directly.
#pragma once

#include <string>
#include <string_view>

#include "services/engine.h"

namespace eng {

// The object that takes a pointer press at a canvas point, or nullptr.
//
// Objects are searched in reverse drawing order (the last drawn first). An object catches the
// pointer when it is active in the hierarchy, the point lies in its rectangle, and it has a
// Button, Toggle or InputField, or an Image with raycastTarget set. The press then goes to the
// nearest object at or above the one that caught it that has a Button, Toggle or InputField. So
// a panel with a raycast image blocks what lies under it, an icon inside a button presses the
// button, and a button that is not interactable swallows the press without acting.
GameObject* HitTest(Device& device, Vector2 canvasPoint);

// Presses at a canvas point: the text field under it (if any) takes the focus and every other
// field loses it (running its onEndEdit), then the button is pressed or the toggle flipped.
// Returns the object that took the press, or nullptr.
GameObject* Click(Device& device, Vector2 canvasPoint);

// The focused text field that can take keys now, or nullptr.
InputField* FocusedField(Device& device);
// Gives the focus to `field` (nullptr: to nobody); fields that lose it run onEndEdit.
void Focus(Device& device, InputField* field);

// Keyboard input to the focused field; false when no field takes it.
bool TypeText(Device& device, const std::string& utf8);
bool KeyBackspace(Device& device);
// Enter: ends the edit of the focused field (it loses the focus and runs onEndEdit).
bool KeySubmit(Device& device);

// For tests and tools: presses the object at a path from a root ("Canvas/Panel/Button") as a
// click would, without hit testing. False when it is missing, inactive, or nothing acted.
bool PressPath(Device& device, std::string_view path);

}  // namespace eng
