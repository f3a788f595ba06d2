// The dice's formula: SHA-256 and HMAC against their published vectors, and the worked example
// of docs/FAIRNESS.md.
#include <gtest/gtest.h>

#include "session/Fairness.h"

namespace {

using namespace session::fair;

TEST(Fairness, HashesMatchThePublishedVectors) {
  struct Case {
    std::string key, message, hex;
    bool hmac;
  };
  const Case cases[] = {
      {"", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false},
      {"", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
      {"", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", false},
      // RFC 4231, cases 2 and 6 (a key longer than a block).
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", true},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", true},
  };
  for (auto& c : cases) EXPECT_EQ(Hex(c.hmac ? HmacSha256(c.key, c.message) : Sha256(c.message)), c.hex) << c.message;
  // A million bytes crosses every block boundary case.
  EXPECT_EQ(Hex(Sha256(std::string(1'000'000, 'a'))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

std::string ExampleSeed() {
  std::string s;
  for (int i = 0; i < 32; ++i) s += char(i);
  return s;
}

TEST(Fairness, TheWorkedExample) {
  const std::string seed = ExampleSeed();
  EXPECT_EQ(Commitment(seed), "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd");
  const std::string room = "3f9c2a7d41b84e0c9a6d5e1f2b3c4d5e";
  const std::string seeds = JoinClientSeeds({"alice7", "", "Bob42"});
  EXPECT_EQ(seeds, "alice7,,Bob42");
  EXPECT_EQ(Hex(HmacSha256(seed, room + ":0:" + seeds)), "8cdaeedd2bbb775f3b1e3bee5c2ee610fcc2a621c208ab2aa2d9c1a185f08af6");
  const int expected[10] = {3, 5, 4, 3, 1, 3, 1, 3, 6, 3};
  for (uint64_t k = 0; k < 10; ++k) EXPECT_EQ(Roll(seed, room, k, seeds), expected[k]) << "roll " << k;
}

TEST(Fairness, BytesFrom252UpAreSkipped) {
  // For room "skip", no client seeds: roll 130's first byte is 252 and the next byte decides;
  // roll 710's first two bytes are 255 and 252.
  const std::string seed = ExampleSeed();
  auto h = HmacSha256(seed, "skip:130:");
  ASSERT_EQ(h[0], 252);
  EXPECT_EQ(Roll(seed, "skip", 130, ""), 1 + h[1] % 6);
  auto h2 = HmacSha256(seed, "skip:710:");
  ASSERT_GE(h2[0], 252);
  ASSERT_GE(h2[1], 252);
  EXPECT_EQ(Roll(seed, "skip", 710, ""), 1 + h2[2] % 6);
}

TEST(Fairness, ClientSeedsAndHex) {
  EXPECT_TRUE(ValidClientSeed(""));
  EXPECT_TRUE(ValidClientSeed("abcXYZ019"));
  EXPECT_TRUE(ValidClientSeed(std::string(64, 'z')));
  for (std::string bad : {std::string(65, 'z'), std::string("a,b"), std::string("a;b"), std::string("é"), std::string("a b")})
    EXPECT_FALSE(ValidClientSeed(bad)) << bad;
  EXPECT_EQ(FromHex("00ff10"), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(FromHex("0A0b"), std::string("\x0a\x0b", 2));
  EXPECT_FALSE(FromHex("abc"));
  EXPECT_FALSE(FromHex("zz"));
}

}  // namespace
