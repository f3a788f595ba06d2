#include "platform/script/ui_script.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/engine/input.h"

namespace uiscript {

namespace {

using eng::GameObject;

bool visible(const GameObject& go) { return !go.destroyed() && go.activeInHierarchy(); }

// Treats a disabled component like a missing one, so callers need a single null check.
template <class T>
T* enabledOn(const GameObject& go) {
  auto* c = go.GetComponent<T>();
  return c && c->enabled() ? c : nullptr;
}

// An enabled Button decides alone: if it is not interactable, a Toggle on the same object is not
// looked at.
bool pressable(const GameObject& go) {
  if (!visible(go)) return false;
  if (auto* b = enabledOn<eng::Button>(go)) return b->interactable;
  if (auto* t = enabledOn<eng::Toggle>(go)) return t->interactable;
  return false;
}

// Unlike pressable, this ignores the interactable flag and counts input fields. ownTexts uses it
// as a border, so a greyed-out button inside another still keeps its label to itself.
bool isReceiver(const GameObject& go) {
  return enabledOn<eng::Button>(go) || enabledOn<eng::Toggle>(go) || enabledOn<eng::InputField>(go);
}

// Objects from the last drawn to the first drawn (children are drawn after their parent).
void reverseDrawOrder(GameObject* go, std::vector<GameObject*>& out) {
  // Leaving here drops the whole subtree, so children of an inactive object are not listed even if
  // their own flag is on.
  if (!go->activeSelf() || go->destroyed()) return;
  const auto& kids = go->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) reverseDrawOrder(it->get(), out);
  out.push_back(go);
}

// For a root A with children B and C, drawn in the order A, B, C, the result is C, B, A. Roots are
// reversed for the same reason. The pointers are borrowed from the tree, so use them before the
// next frame runs.
std::vector<GameObject*> topmostFirst(eng::Device& device) {
  std::vector<GameObject*> out;
  const auto& roots = device.roots();
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) reverseDrawOrder(it->get(), out);
  return out;
}

// The texts a pressable shows: its subtree's active texts, not those of pressables inside it.
void ownTexts(const GameObject& go, bool top, std::vector<const std::string*>& out) {
  if (!visible(go)) return;
  // The starting object is a receiver itself, so `top` exempts it; without that, no pressable
  // would have any text.
  if (!top && isReceiver(go)) return;
  // Collects addresses, not copies: they hold only while the Text components live unchanged.
  if (auto* t = enabledOn<eng::Text>(go)) out.push_back(&t->text);
  for (auto& c : go.children()) ownTexts(*c, false, out);
}

// The whole string has to be a finite number of at least 0: "1.5" passes, while "5s", "-1" and
// "inf" do not. `out` may be overwritten even when the result is false, so test the result before
// using it.
bool parseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out) && out >= 0;
}

// Splits the rest of a line into words; "double quoted" words may hold blanks.
bool splitWords(const std::string& rest, std::vector<std::string>& out) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i >= rest.size()) break;
    std::string word;
    // A quote opens a quoted word only at the start of a word, and there is no escape for a quote
    // inside. `"a b"c` gives the two words `a b` and `c`, and `""` gives one empty word.
    if (rest[i] == '"') {
      auto close = rest.find('"', i + 1);
      if (close == std::string::npos) return false;
      word = rest.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) word += rest[i++];
    }
    out.push_back(word);
  }
  return true;
}

// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A text argument: one quoted word, or the whole rest of the line.
std::string textArgument(const std::string& rest, const std::vector<std::string>& words) {
  auto t = trim(rest);
  // The word count matters: `"A" or "B"` also begins and ends with a quote but is three words, so
  // it stays whole with its quotes. Unquoted text keeps its inner blanks as typed, which joining
  // the words again would lose.
  if (t.size() >= 2 && t.front() == '"' && words.size() == 1) return words[0];
  return t;
}

struct Verb {
  const char* name;
  enum Shape { None, Text, TextSeconds, Seconds, Pair, File } shape;
};
constexpr Verb kVerbs[] = {{"wait-scene", Verb::TextSeconds}, {"wait-text", Verb::TextSeconds},
                           {"click", Verb::Text},            {"type", Verb::Pair},
                           {"wait", Verb::Seconds},          {"pace", Verb::Seconds},
                           {"expect-text", Verb::Text},      {"expect-no-text", Verb::Text},
                           {"shot", Verb::File},
                           {"dump", Verb::File},             {"quit", Verb::None}};

nlohmann::json dumpNode(const GameObject& go) {
  nlohmann::json n;
  n["name"] = go.name();
  n["active"] = go.activeSelf();
  n["visible"] = go.activeInHierarchy();
  auto r = go.localRect();
  auto m = go.worldMatrix();
  float xs[4], ys[4];
  // All four corners are transformed, since after a rotation any of them can be the outermost. The
  // result is the upright box around the turned rectangle.
  eng::Vector2 corners[4] = {{r.xMin, r.yMin}, {r.xMax, r.yMin}, {r.xMin, r.yMax}, {r.xMax, r.yMax}};
  for (int i = 0; i < 4; ++i) {
    auto p = m.apply(corners[i]);
    xs[i] = p.x;
    // Canvas y grows upwards and the dump's y downwards. An object from canvas y 100 to 300 is
    // written with y 1620 and height 200.
    ys[i] = 1920 - p.y;
  }
  float x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  float y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  n["rect"] = {std::lround(x0), std::lround(y0), std::lround(x1 - x0), std::lround(y1 - y0)};
  if (auto* t = go.GetComponent<eng::Text>()) n["text"] = t->text;
  // nlohmann::json reads a list of pairs that start with a string as an object, hence the double
  // braces; the plain numbers of "rect" above become an array.
  if (auto* b = go.GetComponent<eng::Button>()) n["button"] = {{"interactable", b->interactable}};
  if (auto* t = go.GetComponent<eng::Toggle>()) n["toggle"] = {{"interactable", t->interactable}, {"isOn", t->isOn()}};
  if (auto* f = go.GetComponent<eng::InputField>())
    n["inputField"] = {{"interactable", f->interactable}, {"text", f->text()}, {"placeholder", f->placeholder}};
  if (go.childCount()) {
    n["children"] = nlohmann::json::array();
    for (auto& c : go.children())
      if (!c->destroyed()) n["children"].push_back(dumpNode(*c));
  }
  return n;
}

class Runner {
 public:
  Runner(eng::Device& d, const Options& o) : d_(d), o_(o), pace_(o.pace) { resetPace(); }

  Result run(const std::vector<Command>& script) {
    frame();  // the first frame starts the scene's components
    for (auto& c : script) {
      // stopped_ is tested before the message because a wait cut short by a stop also returns an
      // error text. A stop thus ends the run with an ok result instead of a false failure.
      std::string why = step(c);
      if (stopped_) return {};
      if (!why.empty()) return {false, c.line, "line " + std::to_string(c.line) + ": " + why};
      if (quit_) break;
    }
    return {};
  }

 private:
  // Sets the common starting point from which frame() measures wall and game time. It has to run
  // again when the pace changes, or the new pace would be applied to time already played.
  void resetPace() {
    paceWall_ = std::chrono::steady_clock::now();
    paceGame_ = d_.realTimeAsDouble();
  }

  void frame() {
    if (pace_ > 0) {
      // With a pace of 2 and 3 game seconds since resetPace, the frame is due 1.5 wall seconds
      // after it. Measuring from a fixed point, not from the last frame, keeps small sleep errors
      // from adding up; a late frame does not sleep at all.
      double ahead = (d_.realTimeAsDouble() - paceGame_) / pace_;
      auto due = paceWall_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(ahead));
      std::this_thread::sleep_until(due);
    }
    std::string before = d_.activeScene();
    d_.Frame(o_.frameSeconds);
    // A scene counts as shown once it has run a frame (its components started).
    sceneFrames_ = d_.activeScene() == before ? sceneFrames_ + 1 : 0;
    if (o_.afterFrame && o_.afterFrame()) stopped_ = true;
    if (d_.quitRequested()) stopped_ = true;
  }

  // Runs frames until `done` holds or `seconds` of the device's clock passed.
  template <class F>
  bool until(F done, double seconds) {
    double end = d_.realTimeAsDouble() + seconds;
    // The condition is tested before the time limit, so it may come true on the very last frame,
    // and with a limit of 0 it still gets one test. No frame runs between the last test and the
    // return, so pointers found by `done` are still current for the caller.
    while (!done()) {
      if (stopped_ || d_.realTimeAsDouble() >= end) return false;
      frame();
    }
    return true;
  }

  double seconds(const Command& c, size_t at) {
    double s = o_.defaultWait;
    // Parse stores an argument at this place only if it reads as a number, so the result needs no
    // check; without one the default stays.
    if (c.args.size() > at) parseNumber(c.args[at], s);
    return s;
  }

  std::string step(const Command& c) {
    const std::string& v = c.verb;
    if (v == "quit") {
      quit_ = true;
      return {};
    }
    if (v == "wait") {
      until([] { return false; }, seconds(c, 0));
      return {};
    }
    if (v == "pace") {
      parseNumber(c.args[0], pace_);
      resetPace();
      return {};
    }
    if (v == "wait-scene") {
      const std::string& name = c.args[0];
      if (!until([&] { return d_.activeScene() == name && sceneFrames_ > 0; }, seconds(c, 1)))
        return "scene \"" + name + "\" not reached (the scene is \"" + d_.activeScene() + "\")";
      return {};
    }
    if (v == "wait-text") {
      const std::string& text = c.args[0];
      if (!until([&] { return HasText(d_, text); }, seconds(c, 1))) return "no text \"" + text + "\" on screen";
      return {};
    }
    if (v == "expect-text") {
      if (!HasText(d_, c.args[0])) return "no text \"" + c.args[0] + "\" on screen";
      return {};
    }
    if (v == "expect-no-text") {
      if (HasText(d_, c.args[0])) return "text \"" + c.args[0] + "\" is on screen";
      return {};
    }
    if (v == "click") return click(c.args[0]);
    if (v == "type") {
      eng::InputField* field = nullptr;
      if (!until([&] { return (field = FindField(d_, c.args[0])) != nullptr; }, o_.defaultWait))
        return "no input field \"" + c.args[0] + "\"";
      eng::Focus(d_, field);
      {
        eng::DeviceScope scope(d_);
        field->setText("");
      }
      eng::TypeText(d_, c.args[1]);
      eng::Focus(d_, nullptr);
      return {};
    }
    if (v == "shot") {
      if (!o_.screenshot || !o_.screenshot(c.args[0])) return "cannot write the screenshot " + c.args[0];
      return {};
    }
    if (v == "dump") {
      std::ofstream out(c.args[0], std::ios::trunc);
      out << Dump(d_).dump(1) << "\n";
      if (!out) return "cannot write " + c.args[0];
      return {};
    }
    return "unknown command " + v;
  }

  std::string click(const std::string& label) {
    GameObject* target = nullptr;
    GameObject* cover = nullptr;
    bool found = until(
        [&] {
          target = FindPressable(d_, label);
          if (!target) return false;
          // Being found is not enough: the hit test at the centre must return the button itself.
          // While a popup or a fade lies over it, the wait goes on, as a player could not press it
          // either.
          cover = eng::HitTest(d_, CanvasCentre(*target));
          return cover == target;
        },
        o_.defaultWait);
    if (!found) {
      // Both pointers come from the last test, so the message tells what stood in the way when
      // time ran out, not at the start.
      if (!target) return "no button \"" + label + "\"";
      return "button \"" + label + "\" is covered by \"" + (cover ? cover->name() : std::string("nothing")) + "\"";
    }
    eng::Click(d_, CanvasCentre(*target));
    return {};
  }

  eng::Device& d_;
  Options o_;
  double pace_;
  std::chrono::steady_clock::time_point paceWall_;
  double paceGame_ = 0;
  bool quit_ = false;
  bool stopped_ = false;
  int sceneFrames_ = 0;  // frames run since the active scene was loaded
};

}  // namespace

// Stops at the first bad line and returns its error; nullopt means the whole script was read.
// Commands before the bad line are already in `out` by then, so check the result before running
// them.
std::optional<Result> Parse(std::istream& in, std::vector<Command>& out) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so the number matches the one an editor
    // shows.
    ++number;
    // Trimming also removes the carriage return that getline leaves at the end of CRLF lines.
    auto t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto space = t.find_first_of(" \t");
    Command c;
    c.line = number;
    c.verb = t.substr(0, space);
    std::string rest = space == std::string::npos ? "" : t.substr(space + 1);
    std::vector<std::string> words;
    auto bad = [&](const std::string& why) {
      return Result{false, number, "line " + std::to_string(number) + ": " + why};
    };
    if (!splitWords(rest, words)) return bad("a quote is not closed");
    const Verb* verb = nullptr;
    for (auto& k : kVerbs)
      if (c.verb == k.name) verb = &k;
    if (!verb) return bad("unknown command " + c.verb);
    double s = 0;
    switch (verb->shape) {
      case Verb::None:
        break;
      case Verb::Text:
        if (words.empty()) return bad(c.verb + " needs a text");
        c.args = {textArgument(rest, words)};
        break;
      case Verb::TextSeconds:
        if (words.empty()) return bad(c.verb + " needs a text");
        // A last word that reads as a number is the time limit.
        if (words.size() >= 2 && parseNumber(words.back(), s)) {
          // For `wait-text Level 5 10` the cut falls before the 10, giving "Level 5" and a limit
          // of 10 seconds. `wait-text Level 5` looks for "Level" for 5 seconds, so a text ending
          // in a number needs quotes. A lone number is taken as the text.
          auto cut = trim(rest).rfind(words.back());
          std::vector<std::string> head(words.begin(), words.end() - 1);
          c.args = {textArgument(trim(rest).substr(0, cut), head), words.back()};
        } else {
          c.args = {textArgument(rest, words)};
        }
        break;
      case Verb::Seconds:
        if (words.size() != 1 || !parseNumber(words[0], s)) return bad(c.verb + " needs a number of seconds");
        c.args = words;
        break;
      case Verb::Pair: {
        if (words.size() < 2) return bad(c.verb + " needs a field and a text");
        auto r = trim(rest);
        std::string tail;
        // The field is one word, quoted or not, and what follows is the text. `type "Your name"
        // Ann Lee` gives `Your name` and `Ann Lee`, with no quotes needed round the text.
        if (r.front() == '"') tail = r.substr(r.find('"', 1) + 1);
        else tail = r.substr(r.find_first_of(" \t"));
        c.args = {words[0], textArgument(tail, std::vector<std::string>(words.begin() + 1, words.end()))};
        break;
      }
      case Verb::File:
        if (words.size() != 1) return bad(c.verb + " needs one file name");
        c.args = words;
        break;
    }
    out.push_back(std::move(c));
  }
  return std::nullopt;
}

// Each call builds a new Runner, so a pace set by one script does not carry over to the next.
Result Run(eng::Device& device, const std::vector<Command>& script, const Options& options) {
  return Runner(device, options).run(script);
}

// There is no hit test here: a text hidden behind a popup counts as long as it is active and
// enabled.
bool HasText(eng::Device& device, const std::string& fragment) {
  for (auto* go : topmostFirst(device)) {
    if (!go->activeInHierarchy()) continue;
    if (auto* t = enabledOn<eng::Text>(*go); t && t->text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

GameObject* FindPressable(eng::Device& device, const std::string& label) {
  auto order = topmostFirst(device);
  GameObject* partial = nullptr;
  for (auto* go : order) {
    if (!pressable(*go)) continue;
    if (go->name() == label) return go;
    std::vector<const std::string*> texts;
    ownTexts(*go, true, texts);
    for (auto* t : texts) {
      if (*t == label) return go;
      // Kept as a fallback while the search goes on, since an exact match further down wins. For
      // the label "Play", a button "Play again" on top loses to a lower one reading "Play". With
      // no exact match the topmost partial one is returned.
      if (!partial && t->find(label) != std::string::npos) partial = go;
    }
  }
  return partial;
}

eng::InputField* FindField(eng::Device& device, const std::string& nameOrPlaceholder) {
  for (auto* go : topmostFirst(device)) {
    if (!visible(*go)) continue;
    auto* f = enabledOn<eng::InputField>(*go);
    // Name and placeholder must match in full, unlike button labels, and a field that is not
    // interactable is passed over.
    if (f && f->interactable && (go->name() == nameOrPlaceholder || f->placeholder == nameOrPlaceholder)) return f;
  }
  return nullptr;
}

eng::Vector2 CanvasCentre(const GameObject& go) {
  auto r = go.localRect();
  // The middle is taken in local space and then transformed, because the object's origin is its
  // pivot. A rectangle from x 0 to 200 has its centre at x 100, not at the origin.
  return go.worldMatrix().apply({(r.xMin + r.xMax) / 2, (r.yMin + r.yMax) / 2});
}

nlohmann::json Dump(eng::Device& device) {
  nlohmann::json j;
  j["scene"] = device.activeScene();
  j["objects"] = nlohmann::json::array();
  // Inactive objects are written as well, with their flags, but destroyed ones are left out.
  for (auto& r : device.roots())
    if (!r->destroyed()) j["objects"].push_back(dumpNode(*r));
  return j;
}

}  // namespace uiscript
