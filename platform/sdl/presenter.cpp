#include "platform/sdl/presenter.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/engine/input.h"
#include "platform/sdl/mixer.h"

namespace eng::sdl {

namespace {

constexpr int kCanvasW = int(kCanvasWidth), kCanvasH = int(kCanvasHeight);
// Longest step NewFrame reports: after a two-second stall the game still advances by only 0.1 s.
constexpr float kMaxFrameSeconds = 0.1f;

std::string sdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// A software renderer on a canvas-sized surface: the offscreen mode's only target and the
// window mode's screenshot target.
struct SurfaceTarget {
  // Both pointers are owned but there is no destructor, so the holder must call destroy().
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<CanvasRenderer> canvas;

  bool create(std::shared_ptr<Fonts> fonts, std::string* error) {
    // RGBA32 means the bytes lie in memory as R, G, B, A on any byte order, the layout draw()
    // reads back into a Picture.
    surface = SDL_CreateRGBSurfaceWithFormat(0, kCanvasW, kCanvasH, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
      if (error) *error = sdlError("SDL_CreateRGBSurfaceWithFormat");
      return false;
    }
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
      // The message is taken before destroy(), whose SDL calls could replace it.
      if (error) *error = sdlError("SDL_CreateSoftwareRenderer");
      destroy();
      return false;
    }
    canvas = std::make_unique<CanvasRenderer>(renderer, std::move(fonts));
    return true;
  }
  // Copes with a half-built target and with a second call. The canvas goes before the renderer
  // that its textures belong to, and the renderer before the surface it draws into.
  void destroy() {
    canvas.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    renderer = nullptr;
    surface = nullptr;
  }
  bool draw(Device& device, Picture* out) {
    if (!canvas) return false;
    canvas->Draw(device, kCanvasW, kCanvasH);
    if (!out) {
      // SDL may queue draw commands, and nothing presents this target, so the flush makes them
      // run. The path below needs none because SDL_RenderReadPixels flushes by itself.
      SDL_RenderFlush(renderer);
      return true;
    }
    out->width = kCanvasW;
    out->height = kCanvasH;
    out->rgba.assign(size_t(kCanvasW) * kCanvasH * 4, 0);
    // The pitch is 1080 * 4 = 4320 bytes, with no padding between rows, which matches the size
    // assigned above.
    return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out->rgba.data(), kCanvasW * 4) == 0;
  }
};

// Runs on SDL's audio thread. The length is in bytes, so 2048 bytes ask for 1024 mono samples.
void audioCallback(void* userdata, Uint8* stream, int len) {
  static_cast<Mixer*>(userdata)->Mix(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t));
}

// Whether the machine has a graphics processor that OpenGL could draw with. Without one, Mesa
// draws GL in software (llvmpipe), which costs about 90 MB more than SDL's own software
// renderer for no gain on our flat 2D scene.
bool HasGraphicsProcessor() {
  std::error_code ec;
  // With an error code, a missing directory gives an empty range instead of an exception. The
  // rfind from position 0 is a prefix test, met by a name such as renderD128.
  for (auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return std::filesystem::exists("/dev/nvidia0", ec);
}

// Drops control bytes, line breaks and tabs included, from pasted text. The unsigned cast keeps
// UTF-8 bytes from 0x80 up, which would be negative where char is signed. A null pointer gives an
// empty string.
std::string printable(const char* s) {
  std::string out;
  for (const char* p = s; p && *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x20) out += *p;
  return out;
}

// Whether the machine has somewhere to play sound: a chosen SDL driver, a sound server's socket
// or a sound card. Without one the audio libraries only print errors, so the game stays quiet.
bool SoundOutputLikely() {
  namespace fs = std::filesystem;
  // A variable that is set but empty counts as unset, here and below.
  if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && *driver) return true;
  if (const char* pulse = std::getenv("PULSE_SERVER"); pulse && *pulse) return true;
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    for (const char* socket : {"pulse/native", "pipewire-0"})
      if (fs::exists(fs::path(run) / socket, ec)) return true;
  return fs::exists("/dev/snd", ec);
}

}  // namespace

struct Presenter::Impl {
  // Held by reference and touched again by the destructor, so the device must outlive the
  // presenter.
  Device& device;
  PresenterOptions options;
  // Each flag is set only after its subsystem has started, so the destructor can clean up after a
  // Create that stopped halfway.
  bool videoUp = false, ttfUp = false, audioUp = false;
  std::shared_ptr<Fonts> fonts;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<CanvasRenderer> canvas;
  SurfaceTarget offscreen;  // created at once in offscreen mode, on the first screenshot otherwise
  SDL_AudioDeviceID audio = 0;
  // The audio callback holds this member's address, so the Impl must stay where it is while the
  // audio device is open.
  Mixer mixer;
  bool quit = false;
  Uint64 lastCounter = 0;
  // What SDL was last told, so that NewFrame calls it only on a change.
  bool textInput = true;
  bool screenSaver = true;
  bool hooksSet = false;

  Impl(Device& d, PresenterOptions o) : device(d), options(std::move(o)) {}

  ~Impl() {
    // The hooks capture a raw pointer to this Impl, so they must go before the things they use.
    if (hooksSet) {
      device.hooks.screenshot = nullptr;
      device.hooks.playSound = nullptr;
    }
    // Closing the device ends the callbacks, which must happen before the mixer is destroyed.
    if (audio) SDL_CloseAudioDevice(audio);
    canvas.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    offscreen.destroy();
    // Both canvases are gone by now, so this drops the presenter's last share in the fonts. Fonts
    // must be closed before TTF_Quit.
    fonts.reset();
    if (ttfUp) TTF_Quit();
    if (audioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool openWindow(std::string* error) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              std::max(1, options.width), std::max(1, options.height), flags);
    if (!window) {
      if (error) *error = sdlError("SDL_CreateWindow");
      return false;
    }
    // A renderer chosen by the user (SDL_RENDER_DRIVER) is taken as it is.
    bool software = !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && !HasGraphicsProcessor();
    if (software) {
      // Straight into the window's own pixels, without a GL texture behind them.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    }
    // Reached with no renderer in two cases: software was chosen above, or the accelerated
    // renderer could not be created.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
      if (error) *error = sdlError("SDL_CreateRenderer");
      return false;
    }
    canvas = std::make_unique<CanvasRenderer>(renderer, fonts);
    // Text input (and a screen keyboard where there is one) only while a field has the focus.
    SDL_StopTextInput();
    textInput = false;
    return true;
  }

  void openAudio() {
    if (!SoundOutputLikely()) {
      device.Log("Presenter: no sound device; sound off");
      return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      device.Log("Presenter: no audio (" + std::string(SDL_GetError()) + ")");
      return;
    }
    // Set before the device is opened, so the subsystem is shut down even if the opening fails.
    audioUp = true;
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // About 23 ms of sound per callback at 44100 Hz.
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = &mixer;
    // Only the rate may differ from the request. SDL converts the format and channel count itself,
    // so the callback can always write 16-bit mono.
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio) {
      device.Log("Presenter: no audio (" + std::string(SDL_GetError()) + ")");
      return;
    }
    // If the device runs at 48000 Hz, say, Prepare has to convert to that rate. Assigning in place
    // keeps the address already given to the callback.
    mixer = Mixer(have.freq);  // the device is still paused: no callback yet
    SDL_PauseAudioDevice(audio, 0);
  }

  void playSound(const Sound& sound, float volume) {
    if (!audio) return;
    // Needs no lock: Prepare reads only the output rate, which stays fixed once the device runs.
    auto voice = mixer.Prepare(sound, volume);
    SDL_LockAudioDevice(audio);
    mixer.Add(std::move(voice));
    SDL_UnlockAudioDevice(audio);
  }

  // Uses the window size, not the renderer's output size, because mouse events come in window
  // units. On a high-density display the two differ, and Render uses the other one.
  Letterbox windowBox() const {
    if (!window) return FitCanvas(kCanvasWidth, kCanvasHeight);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return FitCanvas(float(w), float(h));
  }

  void clickAt(Vector2 windowPoint) {
    // A click on a bar has no canvas point and is dropped.
    if (auto p = WindowToCanvas(windowBox(), windowPoint)) Click(device, *p);
  }

  bool capture(Picture& out) {
    // A failed creation leaves the canvas null, so the next capture tries again.
    if (!offscreen.canvas && !offscreen.create(fonts, nullptr)) return false;
    return offscreen.draw(device, &out);
  }

  // The window's own pixels, as the player sees them (its size, its renderer), drawn anew.
  bool captureWindow(Picture& out) {
    if (!window) return capture(out);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) return false;
    canvas->Draw(device, w, h);
    out.width = w;
    out.height = h;
    out.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), w * 4) == 0;
    SDL_RenderPresent(renderer);
    return ok;
  }

  bool screenshot(const std::string& path, bool fromWindow = false) {
    Picture picture;
    if (!(fromWindow ? captureWindow(picture) : capture(picture))) return false;
    auto png = EncodePNG(picture);
    if (png.empty()) return false;
    // Written beside and moved into place, so that a reader never sees half a file.
    std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
  }
};

Presenter::Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Presenter::~Presenter() = default;

std::unique_ptr<Presenter> Presenter::Create(Device& device, const PresenterOptions& options, std::string* error) {
  // An early return below destroys this Impl, which undoes whatever had started.
  auto impl = std::make_unique<Impl>(device, options);
  // Offscreen drawing needs no video driver, so a machine without a display can draw.
  if (!options.offscreen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (error) *error = sdlError("SDL_Init(video)");
      return nullptr;
    }
    impl->videoUp = true;
  }
  if (TTF_Init() == 0) {
    impl->ttfUp = true;
    // Without SDL_ttf the pointer stays null and the presenter is still created.
    impl->fonts = std::make_shared<Fonts>();
  } else {
    device.Log("Presenter: no text (" + std::string(TTF_GetError()) + ")");
  }
  if (options.offscreen ? !impl->offscreen.create(impl->fonts, error) : !impl->openWindow(error)) return nullptr;
  if (options.audio) impl->openAudio();
  if (options.installHooks) {
    // Stays valid after the move into the Presenter, since moving a unique_ptr does not move the
    // object it owns.
    Impl* raw = impl.get();
    device.hooks.screenshot = [raw](Device&, const std::string& path) { return raw->screenshot(path); };
    // Installed only when a device was opened; otherwise the device's own playSound hook is left
    // as it was.
    if (raw->audio) device.hooks.playSound = [raw](const Sound& s, float volume) { raw->playSound(s, volume); };
    impl->hooksSet = true;
  }
  return std::unique_ptr<Presenter>(new Presenter(std::move(impl)));
}

float Presenter::NewFrame() {
  Uint64 now = SDL_GetPerformanceCounter();
  // Zero marks the first call, which has no earlier frame to measure from and reports a step of 0.
  float dt = impl_->lastCounter ? float(double(now - impl_->lastCounter) / double(SDL_GetPerformanceFrequency())) : 0.f;
  impl_->lastCounter = now;
  if (impl_->window) {
    // The focus is polled once a frame, so it does not matter whether a click, a key or the game
    // itself moved it.
    bool wantText = FocusedField(impl_->device) != nullptr;
    if (wantText != impl_->textInput) {
      wantText ? SDL_StartTextInput() : SDL_StopTextInput();
      impl_->textInput = wantText;
    }
    if (impl_->device.screenSleepAllowed != impl_->screenSaver) {
      impl_->screenSaver = impl_->device.screenSleepAllowed;
      impl_->screenSaver ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver();
    }
  }
  return std::clamp(dt, 0.f, kMaxFrameSeconds);
}

void Presenter::ProcessEvent(const SDL_Event& e) {
  Device& d = impl_->device;
  switch (e.type) {
    case SDL_QUIT: impl_->quit = true; break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: impl_->quit = true; break;
        // On a desktop a window without the keyboard focus is still in front of the player:
        // only a minimised or hidden window is in the background.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN: d.SetPaused(true); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN: d.SetPaused(false); break;
        default: break;
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND: d.SetPaused(true); break;
    case SDL_APP_DIDENTERFOREGROUND: d.SetPaused(false); break;
    case SDL_MOUSEBUTTONDOWN:
      // Touches come as finger events; SDL's mouse copies of them would press twice.
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) impl_->clickAt({float(e.button.x), float(e.button.y)});
      break;
    case SDL_FINGERDOWN: {
      int w = kCanvasW, h = kCanvasH;
      if (impl_->window) SDL_GetWindowSize(impl_->window, &w, &h);
      impl_->clickAt({e.tfinger.x * float(w), e.tfinger.y * float(h)});
      break;
    }
    case SDL_TEXTINPUT: TypeText(d, e.text.text); break;
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE: KeyBackspace(d); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: KeySubmit(d); break;
        case SDLK_v:
          if ((e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText() && FocusedField(d)) {
            char* clip = SDL_GetClipboardText();
            TypeText(d, printable(clip));
            SDL_free(clip);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
}

void Presenter::Render() {
  if (impl_->window) {
    int w = 0, h = 0;
    // Asks for real pixels, so that a high-density window is drawn at full resolution.
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    impl_->canvas->Draw(impl_->device, w, h);
    SDL_RenderPresent(impl_->renderer);
  } else {
    impl_->offscreen.draw(impl_->device, nullptr);
  }
}

bool Presenter::quit() const { return impl_->quit; }
bool Presenter::CapturePicture(Picture& out) { return impl_->capture(out); }
bool Presenter::SaveScreenshot(const std::string& path) { return impl_->screenshot(path); }
bool Presenter::CaptureWindow(Picture& out) { return impl_->captureWindow(out); }
bool Presenter::SaveWindowScreenshot(const std::string& path) { return impl_->screenshot(path, true); }
Letterbox Presenter::windowLetterbox() const { return impl_->windowBox(); }
bool Presenter::audioOpen() const { return impl_->audio != 0; }

int RunWindow(Device& device, const PresenterOptions& options) {
  std::string error;
  auto presenter = Presenter::Create(device, options, &error);
  if (!presenter) {
    device.Log("Presenter: " + error);
    return 1;
  }
  const double frequency = double(SDL_GetPerformanceFrequency());
  while (!presenter->quit() && !device.quitRequested()) {
    Uint64 start = SDL_GetPerformanceCounter();
    SDL_Event e;
    while (SDL_PollEvent(&e)) presenter->ProcessEvent(e);
    // NewFrame measures from its previous call, so the step includes the last cycle's drawing and
    // waiting. Events come first so that this frame already reacts to them.
    device.Frame(presenter->NewFrame());
    presenter->Render();
    if (options.afterRender) options.afterRender();
    // About 60 frames a second where vsync does not hold the loop (or the window is hidden).
    double spent = double(SDL_GetPerformanceCounter() - start) / frequency;
    // The wait is cut to whole milliseconds: after 5 ms of work, 11.67 ms remain and the delay is
    // 11.
    if (spent < 1.0 / 60) SDL_Delay(Uint32((1.0 / 60 - spent) * 1000));
  }
  return 0;
}

// Builds a whole offscreen presenter for one picture and tears it down again, so repeated captures
// are cheaper through a lasting Presenter. Gives null when setup or reading the pixels fails.
PicturePtr RenderFrameToPicture(Device& device) {
  PresenterOptions o;
  o.offscreen = true;
  o.audio = false;
  // Leaves the device's hooks alone, as another presenter may have set them.
  o.installHooks = false;
  auto presenter = Presenter::Create(device, o);
  if (!presenter) return nullptr;
  auto picture = std::make_shared<Picture>();
  if (!presenter->CapturePicture(*picture)) return nullptr;
  return picture;
}

}  // namespace eng::sdl
