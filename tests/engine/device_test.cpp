// Devices in one process, the device store, PNG and Base64.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/memory_store.h"
#include "services/engine.h"

namespace {

struct Counter {
  int value = 0;
};

TEST(DeviceTest, SingletonsAndStoresAreSeparatePerDevice) {
  eng::Device a({"a", 1, nullptr}), b({"b", 1, nullptr});
  {
    eng::DeviceScope s(a);
    eng::Device::current().Singleton<Counter>().value = 7;
    eng::Device::current().store().SetInt("EnableSounds", 1);
  }
  {
    eng::DeviceScope s(b);
    EXPECT_EQ(eng::Device::current().Singleton<Counter>().value, 0);
    EXPECT_FALSE(eng::Device::current().store().HasKey("EnableSounds"));
  }
  EXPECT_EQ(a.Singleton<Counter>().value, 7);
}

// A singleton that takes another one in its constructor, as GameManager takes LocalPlayer.
struct Holder {
  Counter& counter = eng::Device::current().Singleton<Counter>();
};

TEST(DeviceTest, ASingletonsConstructorSeesItsOwnDevice) {
  eng::Device a({"a", 1, nullptr}), b({"b", 1, nullptr});
  a.Singleton<Counter>().value = 3;
  // With no device current, and with another one current, each holder takes its own device's counter.
  EXPECT_EQ(&a.Singleton<Holder>().counter, &a.Singleton<Counter>());
  eng::DeviceScope s(a);
  EXPECT_EQ(&b.Singleton<Holder>().counter, &b.Singleton<Counter>());
  EXPECT_EQ(b.Singleton<Holder>().counter.value, 0);
  EXPECT_EQ(&eng::Device::current(), &a);
}

TEST(DeviceTest, CurrentDeviceIsTheOneWhoseFrameRuns) {
  eng::Device a({"a", 1, nullptr}), b({"b", 2, nullptr});
  struct Probe : eng::Component {
    std::string seen;
    void Update() override { seen = eng::Device::current().name(); }
  };
  auto* pa = a.CreateObject("P")->AddComponent<Probe>();
  auto* pb = b.CreateObject("P")->AddComponent<Probe>();
  for (int i = 0; i < 3; ++i) {
    a.Frame(0.01f);
    b.Frame(0.01f);
  }
  EXPECT_EQ(pa->seen, "a");
  EXPECT_EQ(pb->seen, "b");
  EXPECT_EQ(eng::Device::currentOrNull(), nullptr);
}

class FileStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("parvani-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(FileStoreTest, SurvivesRestartWithIntsAndStrings) {
  auto path = (dir / "store.json").string();
  {
    eng::FileStore s(path);
    s.SetInt("EnableVibrations", 1);
    s.SetString("LoggedType", "Guest");
    s.SetString("unique_identifier", "quote\" and ü");
    s.SetInt("gone", 3);
    s.DeleteKey("gone");
  }
  eng::FileStore again(path);
  EXPECT_TRUE(again.loadedCleanly());
  EXPECT_EQ(again.GetInt("EnableVibrations"), 1);
  EXPECT_EQ(again.GetString("LoggedType"), "Guest");
  EXPECT_EQ(again.GetString("unique_identifier"), "quote\" and ü");
  EXPECT_FALSE(again.HasKey("gone"));
  EXPECT_EQ(again.GetInt("LoggedType", -1), -1) << "a string is not an int";
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(FileStoreTest, CorruptFileStartsEmptyAndIsReplacedOnWrite) {
  auto path = (dir / "store.json").string();
  std::ofstream(path) << "{not json";
  eng::FileStore s(path);
  EXPECT_FALSE(s.loadedCleanly());
  EXPECT_FALSE(s.HasKey("x"));
  s.SetInt("x", 2);
  eng::FileStore again(path);
  EXPECT_TRUE(again.loadedCleanly());
  EXPECT_EQ(again.GetInt("x"), 2);
}

TEST(CodecTest, PngRoundTripAndBase64) {
  eng::Picture p;
  p.width = 3;
  p.height = 2;
  for (int i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {uint8_t(i * 40), 10, 200, uint8_t(255 - i)});
  auto png = eng::EncodePNG(p);
  auto text = eng::Base64Encode(png);
  auto bytes = eng::Base64Decode(text);
  ASSERT_TRUE(bytes);
  auto back = eng::DecodePNG(bytes->data(), bytes->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->rgba, p.rgba);
  EXPECT_FALSE(eng::Base64Decode("abc"));
  EXPECT_FALSE(eng::Base64Decode("ab=c"));
  EXPECT_EQ(eng::Base64Encode({'h', 'i'}), "aGk=");
  uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_EQ(eng::DecodePNG(junk, sizeof junk), nullptr);
}

}  // namespace
