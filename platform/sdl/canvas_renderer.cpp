#include "platform/sdl/canvas_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace eng::sdl {

namespace {

// Non-interactable buttons and what lies under them are drawn darker.
constexpr Color kDisabledTint{0.6f, 0.6f, 0.6f, 1.f};
constexpr float kPi = 3.14159265358979f;

// Alpha is multiplied too, so a half transparent tint halves the opacity of what it is applied to.
Color mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

SDL_Color toSDL(Color c) {
  // Clamped first, as a value above 1 would wrap round in the 8-bit type. 0.5 becomes 128.
  auto ch = [](float v) { return Uint8(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Both functions need TextAnchor to number its nine values row by row from the upper left: value 4
// gives 4 % 3 = 1 and 4 / 3 = 1, the centre of the middle row.
int horizontalIndex(TextAnchor a) { return int(a) % 3; }  // 0 left, 1 centre, 2 right
int verticalIndex(TextAnchor a) { return int(a) / 3; }    // 0 upper, 1 middle, 2 lower

bool fileExists(const std::string& path) {
  SDL_RWops* f = SDL_RWFromFile(path.c_str(), "rb");
  if (!f) return false;
  SDL_RWclose(f);
  return true;
}

// Null and empty entries are skipped, which lets callers pass getenv results directly. The order
// of the list is the order of preference.
std::string firstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (p && *p && fileExists(p)) return p;
  return {};
}

}  // namespace

Letterbox FitCanvas(float width, float height) {
  Letterbox b;
  // The smaller ratio makes the whole canvas fit. For a canvas of 1080 x 1920 in a window of 1080
  // x 1080 the scale is 0.5625, the canvas is 607.5 wide and offsetX is 236.25 on both sides.
  b.scale = std::min(width / kCanvasWidth, height / kCanvasHeight);
  // Written as a negation so that NaN is caught along with 0. WindowToCanvas divides by the scale.
  if (!(b.scale > 0)) b.scale = 1;
  b.offsetX = (width - kCanvasWidth * b.scale) / 2;
  b.offsetY = (height - kCanvasHeight * b.scale) / 2;
  return b;
}

// The inverse of toTarget's last step, with y turned over because window y runs down. In the box
// with scale 0.5625 and offsetX 236.25, the window point (540, 270) is the canvas point (540,
// 1440). Points on the bars give nullopt, so a press there hits no object.
std::optional<Vector2> WindowToCanvas(const Letterbox& box, Vector2 p) {
  Vector2 c{(p.x - box.offsetX) / box.scale, kCanvasHeight - (p.y - box.offsetY) / box.scale};
  if (c.x < 0 || c.x > kCanvasWidth || c.y < 0 || c.y > kCanvasHeight) return std::nullopt;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Fonts

Fonts::Fonts() {
  regularPath_ = firstExisting({std::getenv("PARVANI_FONT"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"});
  boldPath_ = firstExisting({std::getenv("PARVANI_FONT_BOLD"), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"});
  // A font set by hand wins over the system's bold face.
  if (std::getenv("PARVANI_FONT") && !std::getenv("PARVANI_FONT_BOLD")) boldPath_.clear();
}

// TTF_CloseFont needs SDL_ttf still running, so this object has to go before TTF_Quit is called.
Fonts::~Fonts() {
  for (auto& [key, font] : open_) TTF_CloseFont(font);
}

// The font stays owned by the cache, and a later call may close it, so use the pointer at once and
// do not store it. A size that fails to open is not remembered and is tried again next time.
TTF_Font* Fonts::get(bool bold, int pixelSize) {
  if (!available()) return nullptr;
  auto key = std::make_pair(bold, pixelSize);
  if (auto it = open_.find(key); it != open_.end()) return it->second;
  if (open_.size() >= 48) {  // animated sizes: start over rather than grow without end
    for (auto& [k, font] : open_) TTF_CloseFont(font);
    open_.clear();
  }
  bool ownBold = bold && !boldPath_.empty();
  TTF_Font* font = TTF_OpenFont((ownBold ? boldPath_ : regularPath_).c_str(), pixelSize);
  if (!font) return nullptr;
  // Without a bold file, SDL_ttf thickens the regular face. The style sticks to the font object,
  // which is why the key holds `bold`: regular text of the same size gets an object of its own.
  if (bold && !ownBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  open_[key] = font;
  return font;
}

// ---------------------------------------------------------------------------------------------
// Drawing

struct CanvasRenderer::Frame {
  Device& device;
  Letterbox box;
};

struct CanvasRenderer::TextStyle {
  int fontSize = 40;
  bool bold = false;
  Color color{0, 0, 0, 1};
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool fitOneLine = false;
  float minFitScale = 0.6f;
};

namespace {

// Indices come in threes, one triangle each. The add functions append, and offset their indices by
// the vertices already present, so several shapes can share a mesh.
struct Mesh {
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
};

// A point of an object's local space on the target.
SDL_FPoint toTarget(const Letterbox& box, const Affine& m, float x, float y) {
  // Goes from local to canvas space by the matrix, then to pixels by the letterbox. The canvas has
  // y upwards and the target downwards, so the canvas's top edge lands at offsetY.
  Vector2 c = m.apply({x, y});
  return {box.offsetX + c.x * box.scale, box.offsetY + (kCanvasHeight - c.y) * box.scale};
}

// Texture coordinates follow the local rectangle (rows of a picture run top to bottom).
struct UVMap {
  float x0, y0, x1, y1;
  // A partly filled image passes the map of its full rectangle with a smaller quad, so the picture
  // is cropped, not squeezed: at fill 0.25 of a width of 200 the quad ends at x 50, where u is
  // 0.25. A rectangle without extent gives 0 instead of a division by zero.
  SDL_FPoint at(float x, float y) const {
    return {x1 > x0 ? (x - x0) / (x1 - x0) : 0.f, y1 > y0 ? (y1 - y) / (y1 - y0) : 0.f};
  }
};

void addQuad(Mesh& mesh, const Letterbox& box, const Affine& m, const UVMap& uv, float x0, float y0, float x1, float y1, SDL_Color color) {
  int base = int(mesh.vertices.size());
  const float xs[4] = {x0, x1, x1, x0};
  // The corners go clockwise on screen from the top left, so 0, 1, 2 and 0, 2, 3 are two triangles
  // sharing a diagonal.
  const float ys[4] = {y1, y1, y0, y0};
  for (int i = 0; i < 4; ++i) mesh.vertices.push_back({toTarget(box, m, xs[i], ys[i]), color, uv.at(xs[i], ys[i])});
  for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(base + i);
}

// Nine quads: corners and edges keep `border` units (the sprite's `borderPx` pixels), the
// middle stretches. The border shrinks to half the rectangle when the rectangle is smaller.
// Upright, the lines between the quads fall on whole pixels of the target: the nine pieces then
// meet edge to edge, where lines at fractions of a pixel leave a pixel uncovered (or covered
// twice) along every border, a grid of dark lines through the picture.
void addSlicedQuads(Mesh& mesh, const Letterbox& box, const Affine& m, float x0, float y0, float x1, float y1,
                    int spriteW, int spriteH, int borderPx, SDL_Color color, bool upright) {
  float bx = std::min(float(borderPx), (x1 - x0) / 2), by = std::min(float(borderPx), (y1 - y0) / 2);
  const float xs[4] = {x0, x0 + bx, x1 - bx, x1};
  const float ys[4] = {y1, y1 - by, y0 + by, y0};  // top to bottom
  float bu = float(borderPx) / float(std::max(1, spriteW)), bv = float(borderPx) / float(std::max(1, spriteH));
  const float us[4] = {0, bu, 1 - bu, 1};
  const float vs[4] = {0, bv, 1 - bv, 1};
  SDL_FPoint at[4][4];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) at[j][i] = toTarget(box, m, xs[i], ys[j]);
  if (upright) {
    float tx[4], ty[4];
    for (int i = 0; i < 4; ++i) tx[i] = std::round(at[0][i].x), ty[i] = std::round(at[i][0].y);
    // Rounding keeps the order; a border that rounds past the middle meets it instead.
    tx[1] = std::min(tx[1], tx[3]), tx[2] = std::clamp(tx[2], tx[1], tx[3]);
    ty[1] = std::min(ty[1], ty[3]), ty[2] = std::clamp(ty[2], ty[1], ty[3]);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) at[j][i] = {tx[i], ty[j]};
  }
  int base = int(mesh.vertices.size());
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) mesh.vertices.push_back({at[j][i], color, {us[i], vs[j]}});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      int q = base + j * 4 + i;
      for (int k : {q, q + 1, q + 5, q, q + 5, q + 4}) mesh.indices.push_back(k);
    }
}

// A pie from the top, clockwise or not, over `fill` of a full turn, cut to the rectangle. The
// rectangle's corners are added as points so that the pie's outline follows its edges.
void addRadial(Mesh& mesh, const Letterbox& box, const Affine& m, const UVMap& uv, float x0, float y0, float x1, float y1,
               float fill, bool clockwise, SDL_Color color) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  if (hw <= 0 || hh <= 0) return;
  float end = fill * 2 * kPi;
  // The angle from straight up to the upper right corner, 45 degrees for a square. The other
  // corners follow by symmetry, which also makes the list fit the anticlockwise case.
  float corner = std::atan2(hw, hh);
  std::vector<float> angles{0.f};
  // Ascending order is required, since neighbours in the list become triangles. A square with fill
  // 0.25 ends at 90 degrees, so the angles are 0, 45 and 90 and the pie has two triangles.
  for (float a : {corner, kPi - corner, kPi + corner, 2 * kPi - corner})
    if (a < end) angles.push_back(a);
  angles.push_back(end);
  auto edgePoint = [&](float a) {
    float dx = std::sin(a) * (clockwise ? 1.f : -1.f), dy = std::cos(a);
    // The distance along the ray to whichever side it meets first. A ray parallel to a side does
    // not meet it, so that distance is set huge and the other one wins.
    float t = std::min(std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : 1e30f, std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : 1e30f);
    return Vector2{cx + dx * t, cy + dy * t};
  };
  int base = int(mesh.vertices.size());
  mesh.vertices.push_back({toTarget(box, m, cx, cy), color, uv.at(cx, cy)});
  for (float a : angles) {
    Vector2 p = edgePoint(a);
    mesh.vertices.push_back({toTarget(box, m, p.x, p.y), color, uv.at(p.x, p.y)});
  }
  // The centre is vertex `base`, so the angle at position i - 1 is vertex base + i. Each triangle
  // joins the centre to two outline points in a row.
  for (size_t i = 1; i < angles.size(); ++i) {
    mesh.indices.push_back(base);
    mesh.indices.push_back(base + int(i));
    mesh.indices.push_back(base + int(i) + 1);
  }
}

// A fill of 0 leaves the mesh empty, and nothing is drawn. With a null texture the vertex colours
// are drawn as they are.
void render(SDL_Renderer* r, SDL_Texture* texture, const Mesh& mesh) {
  if (mesh.indices.empty()) return;
  SDL_RenderGeometry(r, texture, mesh.vertices.data(), int(mesh.vertices.size()), mesh.indices.data(), int(mesh.indices.size()));
}

// The root of the determinant is the mean scale of both axes, and a rotation does not change it. A
// stretch of 4 by 1 counts as 2, so unevenly scaled text is rendered at a size in between.
float pixelsPerUnit(const Letterbox& box, const Affine& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)) * box.scale; }

}  // namespace

CanvasRenderer::CanvasRenderer(SDL_Renderer* renderer, std::shared_ptr<Fonts> fonts) : renderer_(renderer), fonts_(std::move(fonts)) {}

CanvasRenderer::~CanvasRenderer() {
  for (auto& [k, e] : pictures_) SDL_DestroyTexture(e.texture);
  for (auto& [k, e] : texts_) SDL_DestroyTexture(e.texture);
}

void CanvasRenderer::Draw(Device& device, int targetWidth, int targetHeight) {
  // Raised before drawing, so that texts used now are stamped with this draw's number.
  ++draws_;
  Frame f{device, FitCanvas(float(targetWidth), float(targetHeight))};
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_Rect clip{int(std::lround(f.box.offsetX)), int(std::lround(f.box.offsetY)), int(std::lround(kCanvasWidth * f.box.scale)),
                int(std::lround(kCanvasHeight * f.box.scale))};
  // Keeps objects that reach past the canvas edge from painting over the bars.
  SDL_RenderSetClipRect(renderer_, &clip);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  for (auto& root : device.roots()) drawObject(f, *root, Color{1, 1, 1, 1});
  SDL_RenderSetClipRect(renderer_, nullptr);
  // Runs after the tree is drawn, when the texts in use have fresh stamps and cannot be swept
  // away. The caller still has to present the target.
  if (draws_ % 120 == 0) sweep();
}

void CanvasRenderer::drawObject(Frame& f, GameObject& go, Color tint) {
  if (!go.activeSelf() || go.destroyed()) return;
  if (auto* b = go.GetComponent<Button>(); b && b->enabled() && !b->interactable) tint = mul(tint, kDisabledTint);
  if (auto* image = go.GetComponent<Image>(); image && image->enabled()) drawImage(f, go, *image, tint);
  if (auto* text = go.GetComponent<Text>(); text && text->enabled())
    drawText(f, go, TextStyle{text->fontSize, text->bold, text->color, text->alignment, text->fitOneLine, text->minFitScale}, text->text,
             mul(text->color, tint));
  for (auto& child : go.children()) drawObject(f, *child, tint);
  if (auto* field = go.GetComponent<InputField>(); field && field->enabled()) drawFieldOverlay(f, *field, tint);
}

void CanvasRenderer::drawImage(Frame& f, GameObject& go, const Image& image, Color tint) {
  Color color = mul(image.color, tint);
  if (color.a <= 0) return;
  auto r = go.localRect();
  float x0 = r.xMin, y0 = r.yMin, x1 = r.xMax, y1 = r.yMax;
  SDL_Texture* texture = nullptr;
  if (image.sprite) {
    texture = pictureTexture(image.sprite);
    if (!texture) return;
    if (image.preserveAspect && image.sprite->width > 0 && image.sprite->height > 0) {
      // Shrink to the picture's aspect, keeping the pivot where it is.
      float w = x1 - x0, h = y1 - y0, aspect = float(image.sprite->width) / float(image.sprite->height);
      if (w / aspect > h) {
        float nw = h * aspect;
        x0 += (w - nw) * (-x0 / std::max(w, 1e-6f));
        x1 = x0 + nw;
      } else {
        float nh = w / aspect;
        y0 += (h - nh) * (-y0 / std::max(h, 1e-6f));
        y1 = y0 + nh;
      }
    }
  }
  UVMap uv{x0, y0, x1, y1};
  Affine m = go.worldMatrix();
  SDL_Color c = toSDL(color);
  float fill = std::clamp(image.fillAmount, 0.f, 1.f);
  bool whole = image.fillMethod == FillMethod::None || (image.fillMethod == FillMethod::Radial360 && fill >= 1);
  bool upright = std::fabs(m.b) <= 1e-6f && std::fabs(m.c) <= 1e-6f && m.a > 0 && m.d > 0;
  if (texture && whole && !upright && m.a * m.d - m.b * m.c > 0) {
    // The software renderer draws turned textured triangles (and reversed texture coordinates,
    // as in a half turn) badly or not at all, so a turned picture goes through the renderer's
    // own rotated copy.
    float sx = std::sqrt(m.a * m.a + m.b * m.b), sy = std::sqrt(m.c * m.c + m.d * m.d);
    float w = (x1 - x0) * sx * f.box.scale, h = (y1 - y0) * sy * f.box.scale;
    SDL_FPoint centre = toTarget(f.box, m, (x0 + x1) / 2, (y0 + y1) / 2);
    SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
    double degrees = -std::atan2(m.b, m.a) * 180.0 / double(kPi);
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, degrees, nullptr, SDL_FLIP_NONE);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    return;
  }
  Mesh mesh;
  if (texture && image.sliceBorder > 0 && image.fillMethod == FillMethod::None) {
    addSlicedQuads(mesh, f.box, m, x0, y0, x1, y1, image.sprite->width, image.sprite->height, image.sliceBorder, c, upright);
    render(renderer_, texture, mesh);
    return;
  }
  switch (image.fillMethod) {
    case FillMethod::None: addQuad(mesh, f.box, m, uv, x0, y0, x1, y1, c); break;
    case FillMethod::Horizontal:
      if (fill > 0) addQuad(mesh, f.box, m, uv, x0, y0, x0 + (x1 - x0) * fill, y1, c);
      break;
    case FillMethod::Vertical:
      if (fill > 0) addQuad(mesh, f.box, m, uv, x0, y0, x1, y0 + (y1 - y0) * fill, c);
      break;
    case FillMethod::Radial360:
      if (fill >= 1) addQuad(mesh, f.box, m, uv, x0, y0, x1, y1, c);
      else if (fill > 0) addRadial(mesh, f.box, m, uv, x0, y0, x1, y1, fill, image.fillClockwise, c);
      break;
  }
  render(renderer_, texture, mesh);
}

void CanvasRenderer::drawText(Frame& f, GameObject& host, const TextStyle& style, const std::string& text, Color color) {
  if (text.empty() || color.a <= 0 || style.fontSize <= 0) return;
  if (!fonts_ || !fonts_->available()) {
    if (!warnedNoFont_) f.device.Log("Presenter: no font found, texts are not drawn (set PARVANI_FONT)");
    warnedNoFont_ = true;
    return;
  }
  Affine m = host.worldMatrix();
  float k = pixelsPerUnit(f.box, m);
  if (k < 1e-4f) return;
  // Rendered at the size it shows on the target, so that it stays sharp.
  int px = std::clamp(int(std::lround(float(style.fontSize) * k)), 1, 512);
  float unitsPerPixel = float(style.fontSize) / float(px);
  auto r = host.localRect();
  float width = r.xMax - r.xMin;
  int wrap = width / unitsPerPixel >= 1 ? int(width / unitsPerPixel) : 0;
  std::string shown;
  if (style.fitOneLine) {
    // The size is what the target shows, so the fit holds at every window size.
    int room = std::max(1, int(width * k));
    shown = fitLine(text, style.bold, px, std::max(1, int(float(px) * style.minFitScale)), room);
    unitsPerPixel = 1.f / k;
    wrap = 0;
  }
  const std::string& drawn = style.fitOneLine ? shown : text;
  if (drawn.empty()) return;
  const TextEntry* e = textTexture(drawn, style.bold, px, wrap, style.alignment);
  if (!e) return;
  float w = float(e->width) * unitsPerPixel, h = float(e->height) * unitsPerPixel;
  float x0 = horizontalIndex(style.alignment) == 0 ? r.xMin : horizontalIndex(style.alignment) == 1 ? (r.xMin + r.xMax - w) / 2 : r.xMax - w;
  float top = verticalIndex(style.alignment) == 0 ? r.yMax : verticalIndex(style.alignment) == 1 ? (r.yMin + r.yMax + h) / 2 : r.yMin + h;
  Mesh mesh;
  addQuad(mesh, f.box, m, UVMap{x0, top - h, x0 + w, top}, x0, top - h, x0 + w, top, toSDL(color));
  render(renderer_, e->texture, mesh);
}

namespace {

int lineWidth(TTF_Font* font, const std::string& text) {
  int w = 0;
  return font && TTF_SizeUTF8(font, text.c_str(), &w, nullptr) == 0 ? w : 0;
}

}  // namespace

// The text on one line within `room` pixels: `px` shrunk as far as `minPx`, then cut with an
// ellipsis. `px` becomes the size to draw it at. Kept per text, size and room.
std::string CanvasRenderer::fitLine(const std::string& text, bool bold, int& px, int minPx, int room) {
  std::string key = std::to_string(px) + (bold ? "b" : "r") + std::to_string(minPx) + ":" + std::to_string(room) + ":" + text;
  if (auto it = fits_.find(key); it != fits_.end()) {
    px = it->second.first;
    return it->second.second;
  }
  if (fits_.size() > 512) fits_.clear();
  auto fits = [&](int size, const std::string& t) { return lineWidth(fonts_->get(bold, size), t) <= room; };
  std::string shown = text;
  int size = px;
  if (!fits(size, text)) {
    int w = std::max(1, lineWidth(fonts_->get(bold, size), text));
    size = std::max(minPx, std::min(size - 1, int(float(size) * float(room) / float(w))));
    // Measured again at the new size: widths do not scale exactly with the size.
    while (size > minPx && !fits(size, text)) --size;
    if (!fits(size, text)) {
      static const std::string kEllipsis = "\xE2\x80\xA6";
      std::vector<size_t> cuts;  // where a character starts
      for (size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
      // The longest start of the text that fits with the ellipsis.
      size_t lo = 0, hi = cuts.size();
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (fits(size, text.substr(0, cuts[mid]) + kEllipsis)) lo = mid + 1;
        else hi = mid;
      }
      shown = (lo == 0 ? std::string() : text.substr(0, cuts[lo - 1])) + kEllipsis;
    }
  }
  px = size;
  fits_[key] = {size, shown};
  return shown;
}

void CanvasRenderer::drawFieldOverlay(Frame& f, InputField& field, Color tint) {
  Text* shown = field.textComponent;
  if (shown && !shown->isActiveAndEnabled()) return;
  GameObject& host = shown ? *shown->gameObject() : *field.gameObject();
  TextStyle style = shown ? TextStyle{shown->fontSize, shown->bold, shown->color, shown->alignment, shown->fitOneLine, shown->minFitScale}
                          : TextStyle{};
  style.fitOneLine = true;  // a field holds one line
  Color color = mul(style.color, tint);
  const std::string& text = field.text();
  if (!shown) drawText(f, host, style, text, color);
  if (text.empty() && !field.placeholder.empty()) drawText(f, host, style, field.placeholder, Color{color.r, color.g, color.b, color.a * 0.5f});

  if (!field.focused || !field.interactable || std::fmod(f.device.realTimeAsDouble(), 1.0) >= 0.5) return;
  // The caret sits after the text (fields hold one line).
  Affine m = host.worldMatrix();
  float k = pixelsPerUnit(f.box, m);
  if (k < 1e-4f || style.fontSize <= 0) return;
  int px = std::clamp(int(std::lround(float(style.fontSize) * k)), 1, 512);
  float unitsPerPixel = float(style.fontSize) / float(px);
  auto r = host.localRect();
  // After the text as it is drawn: fitted to the field's width.
  std::string drawn = text;
  if (fonts_ && fonts_->available()) {
    int full = px;
    drawn = fitLine(text, style.bold, px, std::max(1, int(float(px) * style.minFitScale)), std::max(1, int((r.xMax - r.xMin) * k)));
    unitsPerPixel = float(style.fontSize) / float(full);
  }
  int tw = 0, th = px;
  if (TTF_Font* font = fonts_ ? fonts_->get(style.bold, px) : nullptr) {
    th = TTF_FontHeight(font);
    if (!drawn.empty()) TTF_SizeUTF8(font, drawn.c_str(), &tw, nullptr);
  }
  float w = float(tw) * unitsPerPixel, h = float(th) * unitsPerPixel;
  float x = horizontalIndex(style.alignment) == 0 ? r.xMin + w : horizontalIndex(style.alignment) == 1 ? (r.xMin + r.xMax + w) / 2 : r.xMax;
  float top = verticalIndex(style.alignment) == 0 ? r.yMax : verticalIndex(style.alignment) == 1 ? (r.yMin + r.yMax + h) / 2 : r.yMin + h;
  float caretWidth = std::max(float(style.fontSize) * 0.07f, 2 * unitsPerPixel);
  Mesh mesh;
  addQuad(mesh, f.box, m, UVMap{0, 0, 1, 1}, x, top - h, x + caretWidth, top, toSDL(color));
  render(renderer_, nullptr, mesh);
}

// The picture must not be null. Its pixels are uploaded once and the entry is then recognised by
// its owner, so later changes to the same Picture's rgba do not show; a new Picture is needed for
// that.
SDL_Texture* CanvasRenderer::pictureTexture(const PicturePtr& picture) {
  const Picture* key = picture.get();
  auto it = pictures_.find(key);
  // An address can come back for a new picture once the old one is gone: check the owner.
  if (it != pictures_.end() && it->second.owner.lock() == picture) return it->second.texture;
  if (it != pictures_.end()) {
    SDL_DestroyTexture(it->second.texture);
    pictures_.erase(it);
  }
  // SDL_UpdateTexture reads height rows of width * 4 bytes without knowing the buffer's length, so
  // a size that does not fit is refused. A 10 x 4 picture needs 160 bytes.
  if (picture->width <= 0 || picture->height <= 0 || picture->rgba.size() != size_t(picture->width) * size_t(picture->height) * 4) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, picture->width, picture->height);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, picture->rgba.data(), picture->width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  // The entry does not keep the picture alive; sweep relies on that to notice when the last user
  // has let go.
  pictures_[key] = PictureEntry{picture, t};
  return t;
}

const CanvasRenderer::TextEntry* CanvasRenderer::textTexture(const std::string& text, bool bold, int pixelSize, int wrapPixels, TextAnchor alignment) {
  int h = horizontalIndex(alignment);
  // Holds whatever changes the pixels, for example `20b150:1:Play`. The text comes last, so colons
  // in it cannot blur the other parts. Colour and vertical alignment are left out, since they
  // affect just the quad, and one texture serves them all.
  std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapPixels) + ":" + std::to_string(h) + ":" + text;
  if (auto it = texts_.find(key); it != texts_.end()) {
    it->second.lastUsed = draws_;
    return &it->second;
  }
  TTF_Font* font = fonts_->get(bold, pixelSize);
  if (!font) return nullptr;
  // Alignment is a setting of the font object, which texts of the same size share, so it is set
  // anew before rendering.
  TTF_SetFontWrappedAlign(font, h == 0 ? TTF_WRAPPED_ALIGN_LEFT : h == 1 ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_RIGHT);
  // White, so that the vertex colour gives the text its colour.
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrapPixels));
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  TextEntry e{t, s->w, s->h, draws_};
  // Freed before the null check, so a failed texture does not leak the surface; the entry above
  // has already copied its width and height.
  SDL_FreeSurface(s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return &(texts_[key] = e);
}

void CanvasRenderer::sweep() {
  for (auto it = texts_.begin(); it != texts_.end();) {
    // With a sweep each 120 draws, an unused text lives between 121 and 240 draws: one last used
    // in draw 119 goes at 240, one from draw 120 stays until 360. This clears out counters and
    // animated sizes, which make a new texture for each value.
    if (it->second.lastUsed + 120 < draws_) {
      SDL_DestroyTexture(it->second.texture);
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    // Pictures go by ownership, not age: one that is still held somewhere keeps its texture even
    // if it is not drawn for long.
    if (it->second.owner.expired()) {
      SDL_DestroyTexture(it->second.texture);
      it = pictures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace eng::sdl
