// A UI driver for tests and for checking screens: runs a script of one command a line on a
// device, as a player would use the screens.
//
//   wait-scene NAME [SECONDS]   until the scene NAME is the active one
//   wait-text TEXT [SECONDS]    until an active text contains TEXT
//   click LABEL                 presses a button or toggle (object name or whole text equal to
//                               LABEL, else text containing it; the topmost first)
//   type FIELD TEXT             types into an input field named FIELD or with that placeholder
//   wait SECONDS                game time
//   pace X                      game time runs at most X times wall time (0: no limit)
//   expect-text TEXT            an active text contains TEXT now
//   expect-no-text TEXT         no active text contains TEXT now
//   shot FILE.png               a screenshot of the current frame
//   dump FILE.json              the active scene's tree
//   quit                        ends the script
//
// Arguments with blanks may be put in double quotes. Blank lines and lines starting with '#'
// are skipped. Waits count game time and default to 30 seconds; `click` waits as long for its
// button to be there and pressable.
#pragma once

#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/engine.h"

namespace uiscript {

struct Options {
  double pace = 0;                 // at most this many game seconds a wall second; 0: no limit
  float frameSeconds = 1.f / 30;   // game time of one frame
  float defaultWait = 30;
  // Writes a PNG of the current frame; false when it cannot.
  std::function<bool(const std::string& path)> screenshot;
  // After every frame (a window shows it and reads its events); true asks to stop.
  std::function<bool()> afterFrame;
};

struct Result {
  bool ok = true;
  int line = 0;       // the failing line
  std::string error;  // "line N: what was missing"
};

// One command of a script.
struct Command {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

// Splits a script into commands; a line that does not read becomes an error result.
std::optional<Result> Parse(std::istream& in, std::vector<Command>& out);

Result Run(eng::Device& device, const std::vector<Command>& script, const Options& options);

// --- scene queries (also used by tests)

// Whether an active, enabled text of the scene contains `fragment`.
bool HasText(eng::Device& device, const std::string& fragment);
// The pressable object for a label: a Button or Toggle that is active and interactable, whose
// object name or whole text equals `label`, else whose text contains it; topmost first.
eng::GameObject* FindPressable(eng::Device& device, const std::string& label);
// An active input field by object name or placeholder.
eng::InputField* FindField(eng::Device& device, const std::string& nameOrPlaceholder);
// The canvas centre of an object's rectangle.
eng::Vector2 CanvasCentre(const eng::GameObject& go);
// The scene tree: names, active flags, texts, interactable flags, screen rectangles (pixels of
// the 1080 x 1920 frame, y down: [x, y, width, height]).
nlohmann::json Dump(eng::Device& device);

}  // namespace uiscript
