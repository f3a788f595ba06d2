// The game client.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "platform/engine/memory_store.h"
#include "platform/sdl/presenter.h"
#include "scenes/board/board_layout.h"

namespace {

// Until the match screen is wired in, the window shows the board with its pawns at home.
void BuildBoardPreview(eng::Device& d) {
  auto* canvas = d.CreateObject("Canvas");
  canvas->transform().Stretch();
  auto* bg = canvas->AddComponent<eng::Image>();
  bg->color = eng::Color::RGB(0x1d3557);
  auto* area = d.CreateObject("BoardHolder", canvas);
  area->transform().sizeDelta = {1040, 1040};
  board_scene::BuildBoard(d, area);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Parvani: Ludo for two or four players"};
  std::string profile = "default";
  std::string screenshot;
  app.add_option("--profile", profile, "device profile: its own store and player (two clients on one machine)");
  app.add_option("--screenshot", screenshot, "render one frame offscreen to this PNG file and exit");
  CLI11_PARSE(app, argc, argv);

  eng::DeviceOptions opts;
  opts.name = profile;
  opts.store = std::make_shared<eng::FileStore>(eng::ProfileDataFolder(profile) + "/store.json");
  eng::Device device(opts);
  device.RegisterScene("BoardPreview", BuildBoardPreview);
  device.LoadScene("BoardPreview");

  if (!screenshot.empty()) {
    device.Frame(0.016f);
    auto pic = eng::sdl::RenderFrameToPicture(device);
    if (!pic) return 1;
    auto png = eng::EncodePNG(*pic);
    FILE* f = std::fopen(screenshot.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    std::printf("%s\n", screenshot.c_str());
    return 0;
  }
  return eng::sdl::RunWindow(device);
}
