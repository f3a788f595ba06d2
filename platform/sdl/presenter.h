// The SDL presenter: shows a device in a portrait window (or on an offscreen surface), turns
// clicks, touches and keys into input, plays the device's sounds and takes its screenshots.
//
// It is a thin pair of calls around the device's own frame loop:
//
//   auto presenter = eng::sdl::Presenter::Create(device, {});
//   while (!presenter->quit()) {
//     SDL_Event e;
//     while (SDL_PollEvent(&e)) presenter->ProcessEvent(e);
//     device.Frame(presenter->NewFrame());
//     presenter->Render();
//   }
//
// RunWindow is that loop. Everything runs on the thread that created the presenter.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sdl/canvas_renderer.h"
#include "services/engine.h"

union SDL_Event;

namespace eng::sdl {

struct PresenterOptions {
  int width = 540, height = 960;  // window size in screen points
  std::string title = "Parvani";
  // No window: draw with a software renderer on a 1080 x 1920 surface (works with
  // SDL_VIDEODRIVER=offscreen or dummy, or with no video driver at all).
  bool offscreen = false;
  bool vsync = true;
  bool audio = true;
  // Set the device's screenshot and sound hooks (cleared again when the presenter goes).
  bool installHooks = true;
  // RunWindow calls it after every frame it has shown.
  std::function<void()> afterRender;
};

class Presenter {
 public:
  // Nothing when the window or renderer cannot be made; `error` then says why.
  static std::unique_ptr<Presenter> Create(Device& device, const PresenterOptions& options = {}, std::string* error = nullptr);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Real seconds since the previous call (0 the first time), at most 0.1.
  float NewFrame();
  void ProcessEvent(const SDL_Event& event);
  // Draws the device's scene to the window (or the offscreen surface) and shows it.
  void Render();
  // The window was closed.
  bool quit() const;

  // Draws the device's current scene at the canvas resolution, 1080 x 1920, whatever the window.
  bool CapturePicture(Picture& out);
  // The same, written to a PNG file.
  bool SaveScreenshot(const std::string& path);
  // What the window shows, at the window's own size and through its own renderer (offscreen:
  // the canvas picture); and the same as a PNG file.
  bool CaptureWindow(Picture& out);
  bool SaveWindowScreenshot(const std::string& path);
  // Where the canvas sits in the window, in window points.
  Letterbox windowLetterbox() const;
  bool audioOpen() const;

 private:
  struct Impl;
  explicit Presenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The real-time loop until the window closes or the device quits; returns a process exit code.
int RunWindow(Device& device, const PresenterOptions& options = {});

// Draws the device's current scene offscreen (the device's clock does not move); nothing when
// SDL cannot draw at all.
PicturePtr RenderFrameToPicture(Device& device);

}  // namespace eng::sdl
