// The game client as a person starts it: embedded services, a guest login, the match table.
// Rendered offscreen to a screenshot.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "scenes/board/board_art.h"
#include "services/engine.h"

namespace {

namespace fs = std::filesystem;

TEST(Client, StartsItsServicesLogsInAndShowsTheTable) {
  fs::path exe = fs::path(PARVANI_BINARY_DIR) / "parvani";
  if (!fs::exists(exe)) GTEST_SKIP() << "the parvani program is not built";
  fs::path home = fs::temp_directory_path() / ("parvani-client-test-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  fs::path shot = home / "shot.png";
  std::string cmd = "env -u DISPLAY HOME='" + home.string() + "' XDG_DATA_HOME= SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" +
                    exe.string() + "' --screenshot '" + shot.string() + "' --screenshot-after 3 > '" +
                    (home / "out.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(home / "out.txt").rdbuf();

  std::ifstream out(home / "out.txt");
  std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("Parvani services on 127.0.0.1:"), std::string::npos) << printed;
  // The services keep their database and secret in the profile's folder.
  fs::path profile = home / ".local" / "share" / "parvani" / "default";
  EXPECT_TRUE(fs::exists(profile / "services.db"));
  EXPECT_TRUE(fs::exists(profile / "services.secret"));
  EXPECT_TRUE(fs::exists(profile / "store.json"));

  std::ifstream in(shot, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto pic = eng::DecodePNG(png.data(), png.size());
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->width, 1080);
  // The board is on the table: each seat colour covers a good part of the picture (its base).
  auto colours = board_scene::SlotColours();
  for (int s = 0; s < 4; ++s) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < pic->rgba.size(); i += 4) {
      int dr = pic->rgba[i] - int(colours[s].r * 255), dg = pic->rgba[i + 1] - int(colours[s].g * 255),
          db = pic->rgba[i + 2] - int(colours[s].b * 255);
      if (dr * dr + dg * dg + db * db < 30 * 30) ++count;
    }
    EXPECT_GT(count, size_t(40000)) << "seat colour " << s;
  }
  fs::remove_all(home);
}

}  // namespace
