// Window geometry and SDL events turned into device input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/engine/input.h"
#include "platform/sdl/presenter.h"

namespace {

// Initialising a namespace-scope constant runs this before main, so the drivers are chosen before
// a test can start SDL. The final 1 overwrites values already in the environment.
const bool kHeadless = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();

TEST(Letterbox, TheCanvasFitsTheWindowAndPointsMapBack) {
  struct Case {
    float w, h;
    float scale, ox, oy;
  } fits[] = {
      {540, 960, 0.5f, 0, 0},    // portrait, exact
      {1000, 960, 0.5f, 230, 0},  // wide: bars left and right
      {540, 1200, 0.5f, 0, 120},  // tall: bars above and below
      {2160, 3840, 2, 0, 0},
  };
  // The smaller ratio to the 1080 x 1920 canvas wins. For 1000 x 960 these are about 0.93 and 0.5,
  // so the canvas is 540 wide and (1000 - 540) / 2 = 230 remains on each side.
  for (const auto& c : fits) {
    auto b = eng::sdl::FitCanvas(c.w, c.h);
    EXPECT_FLOAT_EQ(b.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.offsetX, c.ox) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.offsetY, c.oy) << c.w << "x" << c.h;
  }
  // Mapping back removes the offset, divides by the scale and flips y: window (500, 480) gives x =
  // (500 - 230) / 0.5 = 540 and y = 1920 - 480 / 0.5 = 960.
  auto wide = eng::sdl::FitCanvas(1000, 960);
  struct Point {
    eng::Vector2 window;
    std::optional<eng::Vector2> canvas;
  } points[] = {
      {{500, 480}, eng::Vector2{540, 960}},
      {{230, 0}, eng::Vector2{0, 1920}},   // top left of the canvas
      {{770, 960}, eng::Vector2{1080, 0}},  // bottom right
      {{100, 480}, std::nullopt},           // on the left bar
      {{900, 480}, std::nullopt},
  };
  for (const auto& p : points) {
    auto got = eng::sdl::WindowToCanvas(wide, p.window);
    // Must stop the test on a mismatch, since the code below dereferences both optionals.
    ASSERT_EQ(got.has_value(), p.canvas.has_value()) << p.window.x << "," << p.window.y;
    if (got) {
      EXPECT_NEAR(got->x, p.canvas->x, 1e-3);
      EXPECT_NEAR(got->y, p.canvas->y, 1e-3);
    }
  }
}

struct EventsTest : testing::Test {
  eng::Device device;
  // Declared after device so that it is destroyed before the device it was created for.
  std::unique_ptr<eng::sdl::Presenter> presenter;
  int clicks = 0;
  eng::InputField* field = nullptr;

  void SetUp() override {
    auto* canvas = device.CreateObject("Canvas");
    canvas->transform().Stretch();
    auto* b = device.CreateObject("Button", canvas);
    // With both anchors at the bottom left corner, anchoredPosition is a plain canvas position, so
    // the tests can click at the same numbers.
    b->transform().anchorMin = b->transform().anchorMax = {0, 0};
    b->transform().anchoredPosition = {200, 1700};
    b->AddComponent<eng::Button>()->onClick.AddListener([this] { ++clicks; });
    auto* f = device.CreateObject("Field", canvas);
    f->transform().anchorMin = f->transform().anchorMax = {0, 0};
    f->transform().anchoredPosition = {800, 300};
    field = f->AddComponent<eng::InputField>();
    eng::sdl::PresenterOptions o;
    o.offscreen = true;
    o.audio = false;
    presenter = eng::sdl::Presenter::Create(device, o);
    ASSERT_TRUE(presenter);
  }
  // Offscreen, the "window" is the canvas itself, y down.
  void mouse(float cx, float cy, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.x = int(cx);
    // Window y runs down: canvas y 1700 becomes 220.
    e.button.y = int(1920 - cy);
    presenter->ProcessEvent(e);
  }
  void finger(float cx, float cy) {
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    // SDL gives touch positions as fractions of the window, so canvas (200, 1700) becomes about
    // (0.185, 0.115).
    e.tfinger.x = cx / 1080;
    e.tfinger.y = (1920 - cy) / 1920;
    presenter->ProcessEvent(e);
  }
  void key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    presenter->ProcessEvent(e);
  }
  void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed-size array; this copy cuts longer text and always terminates it.
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    presenter->ProcessEvent(e);
  }
  void window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    presenter->ProcessEvent(e);
  }
};

TEST_F(EventsTest, ClicksAndTouchesPressOnceEach) {
  // The first two presses count. The third is marked as coming from a touch and has to be ignored,
  // or one tap would press twice.
  mouse(200, 1700);
  finger(200, 1700);
  mouse(200, 1700, SDL_TOUCH_MOUSEID);  // SDL's mouse copy of the touch
  mouse(600, 1700);                     // beside the button
  EXPECT_EQ(clicks, 2);
}

TEST_F(EventsTest, KeysGoToTheFieldFocusedByAClick) {
  text("x");  // no focus yet
  mouse(800, 300);
  text("Sa");
  // One character in two UTF-8 bytes. Backspace must remove both, or a stray byte would remain
  // between "Sa" and "m".
  text("\xC3\xA9");
  key(SDLK_BACKSPACE);
  text("m");
  EXPECT_EQ(field->text(), "Sam");
  // Return ends the focus, so the text sent next has no field to go to.
  key(SDLK_RETURN);
  EXPECT_FALSE(field->focused);
  text("!");
  EXPECT_EQ(field->text(), "Sam");
}

TEST_F(EventsTest, OnlyAMinimisedOrHiddenWindowPausesAndClosingQuits) {
  struct Case {
    Uint8 event;
    bool paused;
  } steps[] = {
      {SDL_WINDOWEVENT_FOCUS_LOST, false},  // another window was clicked: still in sight
      {SDL_WINDOWEVENT_MINIMIZED, true},    {SDL_WINDOWEVENT_FOCUS_GAINED, true},
      {SDL_WINDOWEVENT_RESTORED, false},    {SDL_WINDOWEVENT_HIDDEN, true},
      {SDL_WINDOWEVENT_FOCUS_LOST, true},   {SDL_WINDOWEVENT_SHOWN, false},
      {SDL_WINDOWEVENT_MINIMIZED, true},    {SDL_WINDOWEVENT_MAXIMIZED, false},
  };
  for (const auto& s : steps) {
    window(s.event);
    EXPECT_EQ(device.paused(), s.paused) << int(s.event);
  }
  EXPECT_FALSE(presenter->quit());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  presenter->ProcessEvent(quit);
  EXPECT_TRUE(presenter->quit());
}

}  // namespace
