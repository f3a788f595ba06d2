// Offscreen drawing of a scene: colours at chosen canvas points, and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>

#include "platform/sdl/canvas_renderer.h"
#include "platform/sdl/presenter.h"
#include "tests/support/canvas_scene.h"

namespace {

// Before SDL starts: no display and no speakers needed.
const bool kHeadless = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();

using eng::Color;

// Signed ints, so that near() can subtract channels without wrapping as bytes would.
struct RGBA {
  int r, g, b, a;
};

RGBA pixelAt(const eng::Picture& p, float cx, float cy) {
  // Picture rows run down while canvas y runs up: cy 1700 is row 220. There is no bounds check, so
  // cy must be above 0 and at most 1920; 0 itself would give row 1920, one past the end.
  int col = int(cx), row = int(eng::sdl::kCanvasHeight - cy);
  const uint8_t* px = &p.rgba[(size_t(row) * p.width + col) * 4];
  return {px[0], px[1], px[2], px[3]};
}

// Alpha is compared too, within the same tolerance as the colours.
bool near(RGBA got, RGBA want, int tolerance = 3) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance &&
         std::abs(got.a - want.a) <= tolerance;
}

std::string show(RGBA c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

// The same colour as 0x203040 in the scene below; the two must change together. All three channels
// are under 100, so darkPixels() counts bare background as dark.
constexpr RGBA kBack{32, 48, 64, 255};

// A canvas over a plain background of kBack.
struct Scene : testsupport::CanvasScene {
  Scene()
      : CanvasScene([](eng::Device& device) {
          auto* back = device.CreateObject("Back");
          // Stretching it over the canvas means a point that nothing else covers reads as kBack.
          back->transform().Stretch();
          back->AddComponent<eng::Image>()->color = Color::RGB(0x203040);
        }) {}
  // With a parent, the position is relative to it: (0, 0) puts the image at the parent's centre.
  eng::Image* image(const std::string& name, float cx, float cy, float w, float h, uint32_t rgb, eng::GameObject* parent = nullptr) {
    auto* img = place(name, cx, cy, w, h, parent)->AddComponent<eng::Image>();
    img->color = Color::RGB(rgb);
    return img;
  }
};

// 2 x 2: red, green on the top row; blue, half-transparent white below.
eng::PicturePtr quadrants() {
  auto p = std::make_shared<eng::Picture>();
  p->width = p->height = 2;
  // Four bytes per pixel, top row first. Byte 15 is the alpha of the white pixel, 128 here.
  p->rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  return p;
}

TEST(OffscreenRender, DrawsImagesFillsTransformsAndOrder) {
  Scene s;
  s.image("Red", 200, 1700, 200, 200, 0xFF0000);
  s.image("Green", 300, 1700, 200, 200, 0x00FF00);  // later sibling, drawn over Red
  s.image("Sprite", 800, 1700, 200, 200, 0xFFFFFF)->sprite = quadrants();
  s.image("Tinted", 800, 1450, 100, 100, 0xFFFFFF)->sprite = quadrants();
  // The tint multiplies the picture's channels, so the red quadrant drops from 255 to about 128
  // while the others keep theirs.
  s.device.FindPath("Canvas/Tinted")->GetComponent<eng::Image>()->color = {0.5f, 1, 1, 1};
  auto* vfill = s.image("VFill", 540, 1450, 100, 100, 0xFF8000);
  vfill->fillMethod = eng::FillMethod::Vertical;
  vfill->fillAmount = 0.5f;
  auto* arm = s.place("Arm", 300, 1200, 100, 100);
  // The child bar inherits both settings. It reaches 100 units from (300, 1200) each way along the
  // diagonal, so (350, 1250), about 71 units out, is covered. At (390, 1200) only an unrotated bar
  // would show.
  arm->transform().rotation = 45;
  arm->transform().localScale = {2, 2, 1};
  s.image("Bar", 0, 0, 100, 20, 0xFFFF00, arm);  // 200 x 40 along the diagonal once placed
  auto* hfill = s.image("HFill", 800, 1200, 200, 100, 0xFF00FF);
  hfill->fillMethod = eng::FillMethod::Horizontal;
  hfill->fillAmount = 0.5f;
  auto* clockwise = s.image("Clockwise", 300, 700, 200, 200, 0x00FFFF);
  // A radial fill starts at the top, so a quarter covers the top right quadrant clockwise and, for
  // Counter below, the top left one.
  clockwise->fillMethod = eng::FillMethod::Radial360;
  clockwise->fillAmount = 0.25f;
  auto* counter = s.image("Counter", 800, 700, 200, 200, 0x00FFFF);
  counter->fillMethod = eng::FillMethod::Radial360;
  counter->fillAmount = 0.25f;
  counter->fillClockwise = false;
  // Nothing else is drawn at this point, so background there proves that the inactive object was
  // skipped.
  s.image("Hidden", 540, 960, 100, 100, 0xFF0000)->gameObject()->SetActive(false);

  auto picture = eng::sdl::RenderFrameToPicture(s.device);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 1080);
  ASSERT_EQ(picture->height, 1920);

  struct Case {
    const char* what;
    float x, y;
    RGBA want;
  } cases[] = {
      {"red alone", 150, 1700, {255, 0, 0, 255}},
      {"green over red", 250, 1700, {0, 255, 0, 255}},
      {"beside both", 450, 1700, kBack},
      {"sprite top left", 750, 1750, {255, 0, 0, 255}},
      {"sprite top right", 850, 1750, {0, 255, 0, 255}},
      {"sprite bottom left", 750, 1650, {0, 0, 255, 255}},
      {"sprite half-transparent", 850, 1650, {(255 + kBack.r) / 2, (255 + kBack.g) / 2, (255 + kBack.b) / 2, 255}},
      {"tinted sprite", 775, 1475, {128, 0, 0, 255}},
      {"vertical fill, lower half", 540, 1425, {255, 128, 0, 255}},
      {"vertical fill, upper half", 540, 1475, kBack},
      {"rotated and scaled bar", 350, 1250, {255, 255, 0, 255}},
      {"rotated bar, other end", 240, 1140, {255, 255, 0, 255}},
      {"where the bar would be unrotated", 390, 1200, kBack},
      {"horizontal fill, left half", 750, 1200, {255, 0, 255, 255}},
      {"horizontal fill, right half", 850, 1200, kBack},
      {"radial clockwise, top right", 350, 750, {0, 255, 255, 255}},
      {"radial clockwise, top left", 250, 750, kBack},
      {"radial clockwise, bottom right", 350, 650, kBack},
      {"radial counter-clockwise, top left", 750, 750, {0, 255, 255, 255}},
      {"radial counter-clockwise, top right", 850, 750, kBack},
      {"inactive object", 540, 960, kBack},
  };
  // Sprites are sampled at the centres of their quadrants, away from blended borders. Rounding
  // still needs some tolerance: white at alpha 128 over a background red of 32 comes to about 144,
  // while the table's (255 + 32) / 2 is 143.
  for (const auto& c : cases) {
    RGBA got = pixelAt(*picture, c.x, c.y);
    EXPECT_TRUE(near(got, c.want, 4)) << c.what << ": got " << show(got) << " want " << show(c.want);
  }
}

// 30 x 30 in three bands of 10 each way: red corners, green edges, a blue middle.
eng::PicturePtr nineBands() {
  auto p = std::make_shared<eng::Picture>();
  p->width = p->height = 30;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      // Counts in how many directions the pixel lies in an outer band: (5, 5) gives 2 and is red,
      // (5, 15) gives 1 and is green, (15, 15) gives 0 and is blue.
      int edges = (x < 10 || x >= 20) + (y < 10 || y >= 20);
      p->rgba.insert(p->rgba.end(), {uint8_t(edges == 2 ? 255 : 0), uint8_t(edges == 1 ? 255 : 0), uint8_t(edges == 0 ? 255 : 0), 255});
    }
  return p;
}

TEST(OffscreenRender, ASlicedImageKeepsItsBorderAndStretchesTheMiddle) {
  Scene s;
  auto* sliced = s.image("Sliced", 300, 1500, 400, 200, 0xFFFFFF);  // x 100..500, y 1400..1600
  sliced->sprite = nineBands();
  // Ten picture pixels on each side keep their size as ten canvas units and only the rest
  // stretches. So x 105 is still in the corner, while x 120 is already past it.
  sliced->sliceBorder = 10;
  // Without a border the whole picture scales: the 10-pixel corner becomes about 133 x 67 units.
  // The point (220, 1080), 120 from the left and 20 from the top, is therefore still red.
  s.image("Stretched", 300, 1000, 400, 200, 0xFFFFFF)->sprite = nineBands();  // y 900..1100
  auto picture = eng::sdl::RenderFrameToPicture(s.device);
  ASSERT_TRUE(picture);
  struct Case {
    const char* what;
    float x, y;
    RGBA want;
  } cases[] = {
      {"corner, inside its 10 units", 105, 1595, {255, 0, 0, 255}},
      {"far corner", 495, 1405, {255, 0, 0, 255}},
      {"top edge past the corner", 120, 1595, {0, 255, 0, 255}},
      {"left edge past the corner", 105, 1420, {0, 255, 0, 255}},
      {"middle near the corner", 120, 1580, {0, 0, 255, 255}},
      {"middle", 300, 1500, {0, 0, 255, 255}},
      {"unsliced: the corner band grows with the image", 220, 1080, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    RGBA got = pixelAt(*picture, c.x, c.y);
    EXPECT_TRUE(near(got, c.want, 4)) << c.what << ": got " << show(got) << " want " << show(c.want);
  }
}

// The scene as a window of w x h draws it with a software renderer (as a machine without a
// graphics processor draws its window), read back pixel by pixel.
eng::Picture DrawOnWindow(eng::Device& device, int w, int h) {
  eng::Picture out;
  if (TTF_Init() != 0) return out;
  {
    auto fonts = std::make_shared<eng::sdl::Fonts>();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer) {
      {
        eng::sdl::CanvasRenderer canvas(renderer, fonts);
        canvas.Draw(device, w, h);
        SDL_RenderFlush(renderer);
      }
      out.width = w;
      out.height = h;
      out.rgba.resize(size_t(w) * size_t(h) * 4);
      SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), w * 4);
      SDL_DestroyRenderer(renderer);
    }
    if (surface) SDL_FreeSurface(surface);
  }
  TTF_Quit();
  return out;
}

// A canvas rectangle on a window of the picture's size: whole pixels [x0, x1) x [y0, y1).
struct PixelBox {
  int x0, y0, x1, y1;
};
PixelBox OnWindow(const eng::Picture& p, float cx, float cy, float w, float h, int inset) {
  auto box = eng::sdl::FitCanvas(float(p.width), float(p.height));
  return {int(std::ceil(box.offsetX + (cx - w / 2) * box.scale)) + inset, int(std::ceil(box.offsetY + (1920 - cy - h / 2) * box.scale)) + inset,
          int(box.offsetX + (cx + w / 2) * box.scale) - inset, int(box.offsetY + (1920 - cy + h / 2) * box.scale) - inset};
}

const uint8_t* PixelOf(const eng::Picture& p, int x, int y) { return &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4]; }

// Drawn on a window of any size, the nine pieces of a sliced picture meet without a line of
// background between them. Every pixel well inside the rectangle is the picture's.
TEST(WindowRender, ASlicedPictureHasNoSeamsAtAnyWindowSize) {
  Scene s;
  auto white = std::make_shared<eng::Picture>();
  white->width = white->height = 24;
  white->rgba.assign(24 * 24 * 4, 255);
  // Odd places and sizes, so that the borders fall between pixels at every scale.
  const struct {
    float x, y, w, h;
  } panels[] = {{301.3f, 1500.7f, 417.1f, 203.3f}, {777.7f, 611.1f, 181.9f, 97.7f}, {540, 960, 1000.5f, 121.3f}};
  for (auto& p : panels) {
    auto* img = s.image("Panel", p.x, p.y, p.w, p.h, 0xFFFFFF);
    img->sprite = white;
    img->sliceBorder = 10;
  }
  for (auto [w, h] : {std::pair{540, 960}, {600, 1000}, {613, 1031}, {1000, 1000}}) {
    auto picture = DrawOnWindow(s.device, w, h);
    ASSERT_EQ(picture.width, w);
    int seams = 0;
    for (auto& p : panels) {
      auto b = OnWindow(picture, p.x, p.y, p.w, p.h, 1);
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
          if (const uint8_t* px = PixelOf(picture, x, y); px[0] < 250 || px[1] < 250 || px[2] < 250) ++seams;
    }
    EXPECT_EQ(seams, 0) << w << "x" << h;
  }
}

// A one-line fitted text stays inside its rectangle at every window size, shrunk or cut with
// an ellipsis, where a plain one wraps and runs out of it: the longest legal names.
TEST(WindowRender, AFittedTextStaysInsideItsRectangle) {
  Scene s;
  struct Case {
    const char* text;
    bool fit;
  } cases[] = {
      {"WWWWWWWWWWWWWWWW", true},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C", true},
      {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", true},  // past the smallest size: an ellipsis
      {"WWWWWWWWWWWWWWWW", false},
  };
  const float w = 360, h = 70;
  std::vector<float> ys;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ys.push_back(1700.f - 300.f * float(i));
    auto* go = s.place("Name" + std::to_string(i), 400, ys.back(), w, h);
    auto* t = go->AddComponent<eng::Text>();
    t->text = cases[i].text;
    t->fontSize = 44;
    t->bold = true;
    t->color = {1, 1, 1, 1};
    t->alignment = eng::TextAnchor::MiddleLeft;
    t->fitOneLine = cases[i].fit;
  }
  for (auto [ww, wh] : {std::pair{1080, 1920}, {540, 960}, {600, 1000}}) {
    auto picture = DrawOnWindow(s.device, ww, wh);
    ASSERT_EQ(picture.width, ww);
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Text pixels inside the rectangle, and in a band of 120 units around it.
      auto in = OnWindow(picture, 400, ys[i], w, h, 0), around = OnWindow(picture, 400, ys[i], w + 240, h + 240, 0);
      int inside = 0, outside = 0;
      for (int y = around.y0; y < around.y1; ++y)
        for (int x = around.x0; x < around.x1; ++x)
          if (PixelOf(picture, x, y)[0] > 160) (x >= in.x0 - 1 && x <= in.x1 && y >= in.y0 - 1 && y <= in.y1 ? inside : outside)++;
      EXPECT_GT(inside, 0) << i << " at " << ww;
      if (cases[i].fit) EXPECT_EQ(outside, 0) << i << " at " << ww;
      else EXPECT_GT(outside, 0) << "the unfitted text wraps out of its box";
    }
  }
}

// Samples once per unit, with x1 and y1 excluded. Boxes must stay inside a white panel, because
// kBack would count as dark as well.
int darkPixels(const eng::Picture& p, float x0, float y0, float x1, float y1) {
  int n = 0;
  for (float y = y0; y < y1; y += 1)
    for (float x = x0; x < x1; x += 1)
      if (auto c = pixelAt(p, x, y); c.r < 100 && c.g < 100 && c.b < 100) ++n;
  return n;
}

TEST(OffscreenRender, DrawsTextsPlaceholdersAndTheCaret) {
  Scene s;
  s.image("Panel", 300, 300, 500, 120, 0xFFFFFF);
  auto* label = s.place("Label", 300, 300, 500, 120)->AddComponent<eng::Text>();
  label->text = "Hello";
  label->fontSize = 60;
  // Serves as the control: its count of 0 shows that the dark pixels in the first panel come from
  // the text.
  s.image("Blank", 300, 600, 500, 120, 0xFFFFFF);  // the same, without text
  s.image("NameField", 300, 950, 300, 80, 0xFFFFFF);
  auto* name = s.device.FindPath("Canvas/NameField")->AddComponent<eng::InputField>();
  name->placeholder = "Name";
  s.image("CodeField", 800, 950, 300, 80, 0xFFFFFF);
  auto* code = s.device.FindPath("Canvas/CodeField")->AddComponent<eng::InputField>();

  auto before = eng::sdl::RenderFrameToPicture(s.device);
  ASSERT_TRUE(before);
  EXPECT_GT(darkPixels(*before, 60, 250, 540, 350), 200);
  EXPECT_EQ(darkPixels(*before, 60, 550, 540, 650), 0);
  EXPECT_EQ(pixelAt(*before, 60, 350).r, 255);  // the panel around the text stays white
  // The placeholder is drawn half-transparent: grey, not black.
  int grey = 0;
  // Black at half strength over white gives a red value near 128. The limits leave out the white
  // panel as well as solid black.
  for (float x = 160; x < 440; ++x)
    for (float y = 920; y < 980; ++y)
      if (auto c = pixelAt(*before, x, y); c.r < 200 && c.r > 60) ++grey;
  EXPECT_GT(grey, 50);
  EXPECT_EQ(darkPixels(*before, 660, 920, 940, 980), 0);  // an empty field without focus

  // This box had no dark pixels in the previous picture and the field is still empty, so what
  // appears now is the caret.
  code->focused = true;
  auto after = eng::sdl::RenderFrameToPicture(s.device);
  EXPECT_GT(darkPixels(*after, 660, 920, 940, 980), 20);  // the caret
  // The placeholder is too light to count as dark, so it cannot satisfy the check below. A caret
  // may add to the count, but the limit of 100 is well above the 20 asked of a caret alone.
  name->setText("Ali");
  name->focused = true;
  code->focused = false;
  auto typed = eng::sdl::RenderFrameToPicture(s.device);
  EXPECT_GT(darkPixels(*typed, 160, 920, 440, 980), 100);  // the field shows its own text
}

TEST(OffscreenRender, TextsFollowTheirAlignment) {
  struct Case {
    eng::TextAnchor alignment;
    float inX0, inY0, inX1, inY1;  // where the text must be, inside the 600 x 400 panel at (540, 960)
  } cases[] = {
      {eng::TextAnchor::UpperLeft, 242, 1050, 460, 1158},
      {eng::TextAnchor::MiddleCenter, 420, 890, 660, 1030},
      {eng::TextAnchor::LowerRight, 620, 762, 838, 870},
  };
  // A new scene for each alignment keeps the previous label out of the picture.
  for (const auto& c : cases) {
    Scene s;
    s.image("Panel", 540, 960, 600, 400, 0xFFFFFF);
    auto* t = s.place("Label", 540, 960, 600, 400)->AddComponent<eng::Text>();
    t->text = "Ludo";
    t->fontSize = 60;
    t->alignment = c.alignment;
    auto picture = eng::sdl::RenderFrameToPicture(s.device);
    ASSERT_TRUE(picture);
    int inside = darkPixels(*picture, c.inX0, c.inY0, c.inX1, c.inY1);
    // The whole panel less a margin of 2 units, so that no dark background at its rim is counted.
    int all = darkPixels(*picture, 242, 762, 838, 1158);
    // Needed beside the equality below, which would also hold with 0 on both sides if no text were
    // drawn.
    EXPECT_GT(inside, 100) << int(c.alignment);
    EXPECT_EQ(inside, all) << int(c.alignment);  // and nowhere else
  }
}

TEST(OffscreenRender, NonInteractableButtonsAreDimmedWithTheirChildren) {
  Scene s;
  auto* play = s.image("Play", 540, 960, 300, 150, 0xFFFFFF);
  auto* button = play->gameObject()->AddComponent<eng::Button>();
  // The icon has no button of its own, so any dimming it shows comes from its parent.
  s.image("Icon", 0, 0, 60, 60, 0xFF0000, play->gameObject());
  struct Case {
    bool interactable;
    // Dimming multiplies the colours by 0.6: 255 becomes 153, and channels at 0 stay there. Alpha
    // reads 255 in both states.
    RGBA face, icon;
  } cases[] = {{true, {255, 255, 255, 255}, {255, 0, 0, 255}}, {false, {153, 153, 153, 255}, {153, 0, 0, 255}}};
  for (const auto& c : cases) {
    // The same scene is switched and drawn again, so the second pass also shows that the flag
    // takes effect after a first rendering.
    button->interactable = c.interactable;
    auto picture = eng::sdl::RenderFrameToPicture(s.device);
    ASSERT_TRUE(picture);
    // The icon covers x 510 to 570, so 420 is on the bare face of the button and 540 is on the
    // icon.
    RGBA face = pixelAt(*picture, 420, 960), icon = pixelAt(*picture, 540, 960);
    EXPECT_TRUE(near(face, c.face)) << c.interactable << " face " << show(face);
    EXPECT_TRUE(near(icon, c.icon)) << c.interactable << " icon " << show(icon);
  }
}

TEST(Screenshot, TheHookWritesAPngOfTheCurrentFrame) {
  Scene s;
  s.image("Red", 200, 1700, 200, 200, 0xFF0000);
  auto* text = s.place("Label", 540, 960, 600, 100)->AddComponent<eng::Text>();
  text->text = "Parvani";
  text->color = Color::RGB(0xFFFFFF);
  // The process id keeps test processes running at the same time from sharing one file.
  auto path = (std::filesystem::temp_directory_path() / ("parvani_shot_" + std::to_string(getpid()) + ".png")).string();

  // Capturing goes through a hook that exists only while a presenter does, so it has to report
  // failure here.
  EXPECT_FALSE(s.device.CaptureScreenshot(path));  // no presenter yet
  {
    eng::sdl::PresenterOptions o;
    o.offscreen = true;
    // Audio is left on, unlike in a picture-only setup, so that opening the dummy driver is tested
    // too. The enclosing block ends the presenter's life before the last checks.
    auto presenter = eng::sdl::Presenter::Create(s.device, o);
    ASSERT_TRUE(presenter);
    EXPECT_TRUE(presenter->audioOpen());
    ASSERT_TRUE(s.device.CaptureScreenshot(path));
    eng::Picture direct;
    // No device frame runs between the two captures, so both show the same state and the pixels
    // can be compared exactly.
    ASSERT_TRUE(presenter->CapturePicture(direct));

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces make the end-of-stream iterator.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = eng::DecodePNG(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1080);
    EXPECT_EQ(decoded->height, 1920);
    EXPECT_TRUE(decoded->rgba == direct.rgba);
    EXPECT_TRUE(near(pixelAt(*decoded, 200, 1700), {255, 0, 0, 255}));
    // A successful capture must leave no temporary file beside the result.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
  // Removed before the last capture, so that finding no file afterwards proves the failed call
  // wrote nothing.
  std::filesystem::remove(path);
  EXPECT_FALSE(s.device.CaptureScreenshot(path));  // the hook left with the presenter
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

// Turned pictures: the software renderer drops turned or reversed textured triangles, so these
// go through another path; each quadrant must land where the turn puts it.
TEST(OffscreenRender, TurnedPicturesKeepTheirQuadrants) {
  struct Turn {
    float degrees;
    RGBA topLeft, bottomRight;  // on the screen, after the turn
  };
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  // Positive degrees turn counter-clockwise: at 90 the green top right quadrant moves to the top
  // left and the blue bottom left one to the bottom right. At 180 red and white change places.
  for (auto t : {Turn{0, red, RGBA{255, 255, 255, 255}}, Turn{180, RGBA{255, 255, 255, 255}, red},
                 Turn{90, green, blue}, Turn{-90, blue, green}}) {
    Scene s;
    auto pic = std::make_shared<eng::Picture>(*quadrants());
    pic->rgba[15] = 255;  // the white quadrant opaque, so colours compare exactly
    auto* img = s.image("Turned", 540, 960, 400, 400, 0xFFFFFF);
    img->sprite = pic;
    img->gameObject()->transform().rotation = t.degrees;
    auto picture = eng::sdl::RenderFrameToPicture(s.device);
    ASSERT_TRUE(picture);
    // Each quadrant is 200 units wide, so 100 units from the middle both ways is its centre, at
    // every one of these turns.
    auto tl = pixelAt(*picture, 540 - 100, 960 + 100), br = pixelAt(*picture, 540 + 100, 960 - 100);
    EXPECT_TRUE(near(tl, t.topLeft, 8)) << t.degrees << " degrees, top left " << show(tl);
    EXPECT_TRUE(near(br, t.bottomRight, 8)) << t.degrees << " degrees, bottom right " << show(br);
  }
}

}  // namespace
