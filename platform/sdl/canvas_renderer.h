// Draws a device's scene tree with one SDL renderer: images (pictures or plain colour, tint,
// fills), texts, text-field placeholders and carets. Each renderer keeps its own textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "services/engine.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace eng::sdl {

inline constexpr float kCanvasWidth = 1080;
inline constexpr float kCanvasHeight = 1920;

// Where the canvas sits in a target of the given size: scaled to fit, centred, bars around it.
struct Letterbox {
  float scale = 1, offsetX = 0, offsetY = 0;
};
Letterbox FitCanvas(float width, float height);
// A point of the target (pixels, y down) on the canvas (y up); nothing when it is on a bar.
std::optional<Vector2> WindowToCanvas(const Letterbox& box, Vector2 windowPoint);

// DejaVu Sans at any pixel size, regular and bold. The file comes from PARVANI_FONT (and
// PARVANI_FONT_BOLD) or the usual Debian places.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  bool available() const { return !regularPath_.empty(); }
  TTF_Font* get(bool bold, int pixelSize);

 private:
  std::string regularPath_, boldPath_;
  std::map<std::pair<bool, int>, TTF_Font*> open_;
};

class CanvasRenderer {
 public:
  CanvasRenderer(SDL_Renderer* renderer, std::shared_ptr<Fonts> fonts);
  ~CanvasRenderer();
  CanvasRenderer(const CanvasRenderer&) = delete;
  CanvasRenderer& operator=(const CanvasRenderer&) = delete;

  // Clears the target and draws every active object in tree order.
  void Draw(Device& device, int targetWidth, int targetHeight);

 private:
  struct Frame;
  struct TextStyle;
  struct PictureEntry {
    std::weak_ptr<const Picture> owner;
    SDL_Texture* texture = nullptr;
  };
  struct TextEntry {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t lastUsed = 0;
  };

  void drawObject(Frame& f, GameObject& go, Color tint);
  void drawImage(Frame& f, GameObject& go, const Image& image, Color tint);
  void drawText(Frame& f, GameObject& host, const TextStyle& style, const std::string& text, Color color);
  void drawFieldOverlay(Frame& f, InputField& field, Color tint);
  SDL_Texture* pictureTexture(const PicturePtr& picture);
  const TextEntry* textTexture(const std::string& text, bool bold, int pixelSize, int wrapPixels, TextAnchor alignment);
  std::string fitLine(const std::string& text, bool bold, int& px, int minPx, int room);
  void sweep();

  SDL_Renderer* renderer_;
  std::shared_ptr<Fonts> fonts_;
  std::unordered_map<const Picture*, PictureEntry> pictures_;
  std::unordered_map<std::string, TextEntry> texts_;
  std::unordered_map<std::string, std::pair<int, std::string>> fits_;  // fitLine's answers
  uint64_t draws_ = 0;
  bool warnedNoFont_ = false;
};

}  // namespace eng::sdl
