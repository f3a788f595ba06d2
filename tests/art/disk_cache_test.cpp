// Pictures kept on disk between runs: read back exactly as drawn, and anything else in the
// folder (a torn file, another key's file, another build's set) is never shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "art/art.h"
#include "art/disk_cache.h"

namespace {

namespace fs = std::filesystem;

TEST(DiskCacheTest, KeptPicturesComeBackExactlyAndDamagedOnesAreDrawnAgain) {
  fs::path root = fs::temp_directory_path() / ("parvani_disk_cache_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pictures" / "an-older-build");
  ASSERT_TRUE(art::UseDiskCache(root.string()));
  EXPECT_FALSE(fs::exists(root / "pictures" / "an-older-build"));

  auto drawn = art::Emoji(0, 3);
  ASSERT_TRUE(drawn);
  art::detail::Keep("test/emoji", *drawn);
  auto back = art::detail::LoadKept("test/emoji");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, drawn->width);
  EXPECT_EQ(back->height, drawn->height);
  EXPECT_EQ(back->name, drawn->name);
  EXPECT_EQ(back->rgba, drawn->rgba);
  EXPECT_FALSE(art::detail::LoadKept("test/never-kept"));

  // Every file of the set: cut short, grown, or renamed to stand for another key.
  fs::path set;
  for (auto& e : fs::directory_iterator(root / "pictures")) set = e.path();
  fs::path file;
  for (auto& e : fs::directory_iterator(set)) file = e.path();
  auto size = fs::file_size(file);
  fs::resize_file(file, size - 1);
  EXPECT_FALSE(art::detail::LoadKept("test/emoji"));
  fs::resize_file(file, size + 1);
  EXPECT_FALSE(art::detail::LoadKept("test/emoji"));
  fs::resize_file(file, size);
  ASSERT_TRUE(art::detail::LoadKept("test/emoji"));
  art::detail::Keep("test/other", *drawn);
  for (auto& e : fs::directory_iterator(set))
    if (e.path() != file) fs::copy_file(file, e.path(), fs::copy_options::overwrite_existing);
  EXPECT_FALSE(art::detail::LoadKept("test/other"));
  fs::remove_all(root);
}

}  // namespace
