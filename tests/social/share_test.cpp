// The desktop share sheet: every share is recorded, logged and left in the outbox folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/share/desktop_share.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string instead of an exception, so a share that left
// nothing behind shows up as a failed search for its text.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DesktopShare : public ::testing::Test {
 protected:
  // The fixture's address makes the folder name. Nothing creates the folder here, because one test
  // needs it to be absent; remove_all accepts a path that doesn't exist.
  fs::path dir = fs::temp_directory_path() / ("parvani-share-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DesktopShare, TextsAndPicturesLandInTheOutbox) {
  std::vector<std::string> log;
  plat::DesktopShareSheet sheet((dir / "outbox").string(), [&](const std::string& l) { log.push_back(l); });
  const std::string code = "Join me in Parvani. My PRIVATE ROOM CODE is: 12345678\n\nDownload Parvani from: https://store.example";
  EXPECT_EQ(sheet.ShareText(code, "Share via"), "Saved to the share folder");
  sheet.ShareText(code, "Share via");  // same second: a file of its own

  fs::create_directories(dir);
  auto shot = (dir / "ScreenshotLudo.png").string();
  std::ofstream(shot, std::ios::binary) << "PNG bytes";
  EXPECT_EQ(sheet.ShareImage(shot, "I finished game in Parvani."), "Saved to the share folder");

  ASSERT_EQ(sheet.shares().size(), 3u);
  const auto& a = sheet.shares()[0];
  const auto& b = sheet.shares()[1];
  const auto& c = sheet.shares()[2];
  EXPECT_EQ(a.subject, "Share via");
  EXPECT_EQ(a.text, code);
  ASSERT_FALSE(a.savedText.empty());
  EXPECT_NE(a.savedText, b.savedText);
  EXPECT_NE(readAll(a.savedText).find(code), std::string::npos);
  EXPECT_NE(readAll(b.savedText).find(code), std::string::npos);
  EXPECT_EQ(c.imagePath, shot);
  ASSERT_FALSE(c.savedImage.empty());
  EXPECT_EQ(readAll(c.savedImage), "PNG bytes");
  EXPECT_NE(readAll(c.savedText).find("I finished game in Parvani."), std::string::npos);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].find(code), std::string::npos) << "a room's code stays out of the log: " << log[0];
  EXPECT_NE(log[2].find("ScreenshotLudo.png"), std::string::npos);
}

TEST_F(DesktopShare, WithoutAnOutboxSharesAreOnlyRecorded) {
  plat::DesktopShareSheet sheet("");
  EXPECT_EQ(sheet.ShareImage((dir / "missing.png").string(), "text"), "Not available yet");
  ASSERT_EQ(sheet.shares().size(), 1u);
  EXPECT_TRUE(sheet.shares()[0].savedText.empty());
  EXPECT_TRUE(sheet.shares()[0].savedImage.empty());
  EXPECT_FALSE(fs::exists(dir));
}

// A text goes to the clipboard when there is one, and the player is told so; a clipboard that
// refuses leaves the outbox's notice.
TEST_F(DesktopShare, ATextOnTheClipboardIsCopied) {
  plat::DesktopShareSheet sheet((dir / "outbox").string());
  std::string clipboard;
  bool works = true;
  sheet.setClipboard([&](const std::string& t) {
    if (works) clipboard = t;
    return works;
  });
  EXPECT_EQ(sheet.ShareText("code 12345678", "Share via"), "Copied");
  EXPECT_EQ(clipboard, "code 12345678");
  works = false;
  EXPECT_EQ(sheet.ShareText("other", "Share via"), "Saved to the share folder");
  EXPECT_EQ(clipboard, "code 12345678");
  EXPECT_EQ(sheet.shares().size(), 2u);
}

}  // namespace
