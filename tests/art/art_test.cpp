#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <thread>

#include "art/art.h"

namespace {

// Channels from 0 to 255, with colour not multiplied by alpha: a half-transparent white pixel
// reads as 255, 255, 255, 128. Code that compares visible colour has to weight by alpha itself, as
// StrongDifferences does.
struct Rgba {
  int r, g, b, a;
};

// Rows lie one after another without padding, four bytes a pixel. In a picture 128 wide, pixel (3,
// 2) starts at byte (2 * 128 + 3) * 4 = 1036. The coordinates are not checked, so callers keep
// them inside the picture.
Rgba At(const eng::Picture& p, int x, int y) {
  const uint8_t* d = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
  return {d[0], d[1], d[2], d[3]};
}

// Pixels whose premultiplied colour differs strongly between two pictures of one size.
int StrongDifferences(const eng::Picture& a, const eng::Picture& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      Rgba p = At(a, x, y), q = At(b, x, y);
      // Alpha is compared on its own and colour only after weighting by alpha. Two fully
      // transparent pixels therefore count as equal whatever colour they carry, while an opaque
      // pixel differs from a clear one even when both are black.
      int d = std::abs(p.a - q.a);
      d = std::max(d, std::abs(p.r * p.a - q.r * q.a) / 255);
      d = std::max(d, std::abs(p.g * p.a - q.g * q.a) / 255);
      d = std::max(d, std::abs(p.b * p.a - q.b * q.a) / 255);
      // The largest of the four differences decides, so a pixel counts once at most. Opaque reds
      // of 255 and 100 differ by 155 and count; reds of 255 and 200 differ by 55 and do not.
      if (d > 64) ++n;
    }
  return n;
}

// Every pair of a list must differ in at least `minShare` of its pixels.
void ExpectPairwiseDifferent(const std::vector<eng::PicturePtr>& pics, double minShare) {
  for (size_t i = 0; i < pics.size(); ++i)
    for (size_t j = i + 1; j < pics.size(); ++j) {
      // StrongDifferences takes its loop bounds from the first picture and reads the second at the
      // same places, so unequal sizes must stop the comparison here.
      ASSERT_EQ(pics[i]->width, pics[j]->width);
      ASSERT_EQ(pics[i]->height, pics[j]->height);
      int area = pics[i]->width * pics[i]->height;
      int diff = StrongDifferences(*pics[i], *pics[j]);
      // The bound is cut down to a whole number: for 128 by 128 pixels and a share of 0.03, 491.52
      // becomes 491 pixels.
      EXPECT_GE(diff, int(area * minShare)) << pics[i]->name << " and " << pics[j]->name << " look alike";
    }
}

// Dark, opaque blobs (4-connected) of at least `minSize` pixels.
int CountDarkBlobs(const eng::Picture& p, int minSize) {
  std::vector<char> dark(size_t(p.width) * size_t(p.height), 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      Rgba c = At(p, x, y);
      // The three channels together must stay below 210, an average of 70. A grey of 60 sums to
      // 180 and is dark; a grey of 80 sums to 240 and is not. A deep pure colour can pass as dark
      // too.
      dark[size_t(y) * size_t(p.width) + size_t(x)] = c.a > 128 && (c.r + c.g + c.b) < 3 * 70;
    }
  int blobs = 0;
  std::vector<int> stack;
  for (int start = 0; start < p.width * p.height; ++start) {
    if (!dark[size_t(start)]) continue;
    int size = 0;
    stack.push_back(start);
    // The map of dark pixels also serves as the record of visits. A pixel is cleared when it is
    // pushed, not when it is popped, so it enters the stack only once and is counted in one blob.
    dark[size_t(start)] = 0;
    while (!stack.empty()) {
      int i = stack.back();
      stack.pop_back();
      ++size;
      int x = i % p.width, y = i / p.width;
      // Only side neighbours join, so two dark areas that touch at a corner count as two blobs.
      for (auto [dx, dy] : std::array<std::pair<int, int>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}) {
        int nx = x + dx, ny = y + dy;
        // This must come before the index is computed: with x = -1, ny * width + nx would name the
        // last pixel of the row above and join blobs across the picture's edges.
        if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
        int k = ny * p.width + nx;
        if (dark[size_t(k)]) {
          dark[size_t(k)] = 0;
          stack.push_back(k);
        }
      }
    }
    if (size >= minSize) ++blobs;
  }
  return blobs;
}

// Pixels at least `alpha` opaque.
int OpaqueCount(const eng::Picture& p, int alpha = 200) {
  int n = 0;
  // Starts at byte 3, the first pixel's alpha, and steps a whole pixel at a time; each comparison
  // adds 0 or 1.
  for (size_t i = 3; i < p.rgba.size(); i += 4) n += p.rgba[i] >= alpha;
  return n;
}

// Alpha is not looked at, so tests that care about opacity check it separately. The tolerance
// applies to each channel, not to their sum.
bool Near(Rgba c, uint32_t rgb, int tol = 3) {
  return std::abs(c.r - int((rgb >> 16) & 255)) <= tol && std::abs(c.g - int((rgb >> 8) & 255)) <= tol &&
         std::abs(c.b - int(rgb & 255)) <= tol;
}

TEST(ArtPictures, FixedPicturesHaveTheirSizesAndContent) {
  struct Case {
    const char* what;
    eng::PicturePtr pic;
    int w, h;
  };
  std::vector<Case> cases = {
      {"dice face", art::DiceFace(1), 128, 128},       {"rolling dice", art::RollingDice(0), 128, 128},
      {"dice arrow", art::DiceArrow(), 96, 128},       {"dice shadow", art::DiceShadow(), 128, 128},
      {"badge", art::PlaceBadge(4), 128, 128},         {"crown", art::Crown(), 128, 96},
      {"lock", art::Lock(), 96, 120},                  {"left room", art::LeftRoom(), 128, 128},
      {"avatar", art::Avatar(0), 192, 192},            {"bot avatar", art::BotAvatar(), 192, 192},
      {"emoji", art::Emoji(5, 11), 128, 128},          {"icon", art::Icon(art::IconKind::Gift), 128, 128},
      {"pointer", art::WheelPointer(), 96, 128},       {"coin pack", art::CoinPack(4), 192, 160},
      {"wheel", art::Wheel({eng::Color::RGB(0xFF0000)}, 300), 300, 300},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.pic) << c.what;
    EXPECT_EQ(c.pic->width, c.w) << c.what;
    EXPECT_EQ(c.pic->height, c.h) << c.what;
    // The checks below index the buffer by width and height, so a buffer of the wrong size has to
    // end the test before it is read.
    ASSERT_EQ(c.pic->rgba.size(), size_t(c.w) * size_t(c.h) * 4) << c.what;
    // Something is drawn (the dice shadow is a translucent veil), and the picture is not a
    // filled rectangle.
    EXPECT_GT(OpaqueCount(*c.pic, 100), c.w * c.h / 10) << c.what;
    EXPECT_EQ(At(*c.pic, 0, 0).a, 0) << c.what << " has an opaque corner";
    EXPECT_FALSE(c.pic->name.empty()) << c.what;
  }
}

// Arguments just past either end of a range must give a null pointer, not a clamped or default
// picture. Where a count constant exists it is itself the first bad index, so these cases move
// along when a family grows.
TEST(ArtPictures, ArgumentsOutOfRangeGiveNothing) {
  EXPECT_FALSE(art::DiceFace(0));
  EXPECT_FALSE(art::DiceFace(7));
  EXPECT_FALSE(art::RollingDice(-1));
  EXPECT_FALSE(art::RollingDice(art::kRollingDiceFrames));
  EXPECT_FALSE(art::PlaceBadge(0));
  EXPECT_FALSE(art::PlaceBadge(5));
  EXPECT_FALSE(art::Avatar(-1));
  EXPECT_FALSE(art::Avatar(art::AvatarCount()));
  EXPECT_FALSE(art::Emoji(art::kEmojiSets, 0));
  EXPECT_FALSE(art::Emoji(0, art::kEmojisPerSet));
  EXPECT_FALSE(art::Emoji(-1, 3));
  EXPECT_TRUE(art::EmojiName(0, art::kEmojisPerSet).empty());
  EXPECT_FALSE(art::Icon(art::IconKind::Count));
  EXPECT_FALSE(art::CoinPack(art::kCoinPackTiers));
  EXPECT_FALSE(art::RoundedRect(0, 10, 2, {}));
  EXPECT_FALSE(art::RoundedRect(10, 100000, 2, {}));
  // A border of 10 on both sides uses up all 20 pixels and leaves no inside.
  EXPECT_FALSE(art::RoundedRectOutline(20, 20, 4, {}, {}, 10));
  // Two walls of 6 need 12 pixels, more than the ring's 10.
  EXPECT_FALSE(art::Ring(10, 6, {}));
  EXPECT_FALSE(art::Circle(-4, {}));
  EXPECT_FALSE(art::ChatBubble(10, 10, {}));
  EXPECT_FALSE(art::Wheel({}));
  // NaN makes every ordered comparison false, so a plain range check can let it through; it needs
  // a case of its own.
  EXPECT_FALSE(art::Wheel({eng::Color{}}, 100, NAN));
  EXPECT_FALSE(art::DrawLabel("A", 0, {}));
  EXPECT_FALSE(art::Sound(art::SoundKind::Count));
}

// The comparisons are between pointers, not pixels: an equal request must return the very same
// object. The near misses, a radius of 21 instead of 20 and a blue one step higher, show that each
// argument takes part in telling requests apart.
TEST(ArtPictures, DrawingTwiceReturnsTheSharedPicture) {
  EXPECT_EQ(art::DiceFace(3), art::DiceFace(3));
  EXPECT_NE(art::DiceFace(3), art::DiceFace(4));
  EXPECT_EQ(art::Emoji(2, 7), art::Emoji(2, 7));
  EXPECT_EQ(art::Avatars(), art::Avatars());
  const eng::Color blue = eng::Color::RGB(0x1565C0);
  EXPECT_EQ(art::RoundedRect(200, 90, 20, blue), art::RoundedRect(200, 90, 20, blue));
  EXPECT_NE(art::RoundedRect(200, 90, 20, blue), art::RoundedRect(200, 90, 21, blue));
  EXPECT_NE(art::RoundedRect(200, 90, 20, blue), art::RoundedRect(200, 90, 20, eng::Color::RGB(0x1565C1)));
  EXPECT_EQ(art::Sound(art::SoundKind::Win), art::Sound(art::SoundKind::Win));
  // Several devices on several threads asking at once for a picture not drawn yet.
  std::vector<eng::PicturePtr> got(6);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so the test needs no lock. The results are read only after the joins.
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = art::RoundedRectOutline(333, 77, 12, {}, eng::Color::RGB(0xFF0000), 3); });
  for (auto& t : threads) t.join();
  for (auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(ArtPictures, DiceFacesShowTheirPips) {
  for (int v = 1; v <= 6; ++v) {
    auto face = art::DiceFace(v);
    ASSERT_TRUE(face);
    // A pip is a dark blob of at least 40 pixels, so smaller dark specks do not disturb the count.
    EXPECT_EQ(CountDarkBlobs(*face, 40), v) << "face " << v;
  }
  std::vector<eng::PicturePtr> frames;
  for (int f = 0; f < art::kRollingDiceFrames; ++f) frames.push_back(art::RollingDice(f));
  ExpectPairwiseDifferent(frames, 0.02);
}

TEST(ArtPictures, DiceShadowCoversTheDice) {
  auto face = art::DiceFace(5), veil = art::DiceShadow();
  // Counts pixels where the face is nearly solid but the veil is thin. For 128 by 128 pixels the
  // bound below is 81, so up to 80 such pixels are tolerated.
  int uncovered = 0;
  for (int y = 0; y < face->height; ++y)
    for (int x = 0; x < face->width; ++x)
      if (At(*face, x, y).a > 240 && At(*veil, x, y).a < 100) ++uncovered;
  // The face's own soft shadow may reach past the veil; its body may not.
  EXPECT_LT(uncovered, face->width * face->height / 200);
}

TEST(ArtPictures, EmojisAreAllTellApart) {
  auto all = art::Emojis();
  ASSERT_EQ(all.size(), size_t(art::kEmojiSets * art::kEmojisPerSet));
  std::set<std::string_view> names;
  for (int s = 0; s < art::kEmojiSets; ++s)
    for (int i = 0; i < art::kEmojisPerSet; ++i) {
      // The flat list runs set by set. Comparing pointers also shows that the list and the single
      // lookup share their pictures.
      EXPECT_EQ(all[size_t(s * art::kEmojisPerSet + i)], art::Emoji(s, i));
      names.insert(art::EmojiName(s, i));
    }
  // The set drops repeated names, so the sizes agree only when every name is unique.
  EXPECT_EQ(names.size(), all.size()) << "emoji names repeat";
  ExpectPairwiseDifferent(all, 0.03);
}

TEST(ArtPictures, AvatarsBadgesAndIconsAreAllDifferent) {
  EXPECT_GE(art::AvatarCount(), 8);
  auto avatars = art::Avatars();
  ASSERT_EQ(int(avatars.size()), art::AvatarCount());
  // The bot's picture joins a local copy of the list, so it must differ from each player avatar as
  // well.
  avatars.push_back(art::BotAvatar());
  ExpectPairwiseDifferent(avatars, 0.03);

  std::vector<eng::PicturePtr> badges;
  for (int p = 1; p <= 4; ++p) badges.push_back(art::PlaceBadge(p));
  ExpectPairwiseDifferent(badges, 0.03);

  std::vector<eng::PicturePtr> icons;
  std::set<std::string_view> names;
  for (int k = 0; k < int(art::IconKind::Count); ++k) {
    icons.push_back(art::Icon(art::IconKind(k)));
    names.insert(art::IconName(art::IconKind(k)));
  }
  EXPECT_EQ(names.size(), icons.size());
  ExpectPairwiseDifferent(icons, 0.03);
}

TEST(ArtPictures, PanelsCirclesAndRingsHaveTheirColoursWhereExpected) {
  auto rect = art::RoundedRect(120, 60, 20, eng::Color::RGB(0x336699));
  ASSERT_TRUE(rect);
  EXPECT_TRUE(Near(At(*rect, 60, 30), 0x336699));
  EXPECT_EQ(At(*rect, 60, 30).a, 255);
  // With radius 20 the corner's arc is centred on (20, 20). The middle of pixel (1, 1) lies about
  // 26 away, outside the arc, so it is clear.
  EXPECT_EQ(At(*rect, 1, 1).a, 0);             // rounded corner
  EXPECT_EQ(At(*rect, 60, 0).a, 255);          // straight top edge
  auto square = art::RoundedRect(40, 40, 0, eng::Color::RGB(0x00FF00));
  EXPECT_EQ(At(*square, 0, 0).a, 255);

  auto framed = art::RoundedRectOutline(120, 60, 10, eng::Color::RGB(0xFFFFFF, 0.5f), eng::Color::RGB(0xFF0000), 6);
  ASSERT_TRUE(framed);
  EXPECT_TRUE(Near(At(*framed, 2, 30), 0xFF0000));
  EXPECT_EQ(At(*framed, 2, 30).a, 255);
  // The half-transparent fill stays half-transparent: the border is not under it.
  EXPECT_TRUE(Near(At(*framed, 60, 30), 0xFFFFFF));
  // Half of 255 is 127.5, which may be rounded either way; the tolerance allows for that.
  EXPECT_NEAR(At(*framed, 60, 30).a, 128, 2);

  auto ring = art::Ring(100, 10, eng::Color::RGB(0xFFEB3B));
  ASSERT_TRUE(ring);
  EXPECT_EQ(At(*ring, 50, 50).a, 0);
  // The ring reaches from 40 to 50 pixels from the centre. Row 5 is about 45 away and inside the
  // band; row 14 is about 36 away and already in the hole.
  EXPECT_EQ(At(*ring, 50, 5).a, 255);
  EXPECT_TRUE(Near(At(*ring, 50, 5), 0xFFEB3B));
  EXPECT_EQ(At(*ring, 50, 14).a, 0);

  auto disc = art::Circle(64, eng::Color::RGB(0x43A047));
  EXPECT_EQ(At(*disc, 32, 32).a, 255);
  EXPECT_EQ(At(*disc, 2, 2).a, 0);
}

TEST(ArtPictures, ChatBubbleTailIsOnTheAskedSide) {
  struct Case {
    art::BubbleTail tail;
    bool below, left;
  };
  for (Case c : {Case{art::BubbleTail::BottomLeft, true, true}, Case{art::BubbleTail::BottomRight, true, false},
                 Case{art::BubbleTail::TopLeft, false, true}, Case{art::BubbleTail::TopRight, false, false}}) {
    auto b = art::ChatBubble(200, 100, eng::Color::RGB(0xFFFFFF), c.tail);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width, 200);
    // The asked height of 100 is the body alone; the tail adds 20 rows, above or below it.
    ASSERT_EQ(b->height, 120);
    // Opaque pixels in the tail's strip, split by half.
    int leftCount = 0, rightCount = 0;
    // The strip holds 16 of the tail's 20 rows and leaves out the 4 next to the body, so the
    // body's edge is not counted as tail.
    int y0 = c.below ? 104 : 0, y1 = c.below ? 120 : 16;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 200; ++x)
        if (At(*b, x, y).a > 128) (x < 100 ? leftCount : rightCount)++;
    EXPECT_GT(c.left ? leftCount : rightCount, 20) << int(c.tail);
    EXPECT_EQ(c.left ? rightCount : leftCount, 0) << int(c.tail);
    // The body's middle is the fill colour.
    EXPECT_TRUE(Near(At(*b, 100, c.below ? 50 : 70), 0xFFFFFF));
  }
}

TEST(ArtPictures, WheelSectorsSitAtTheirDocumentedAngles) {
  const std::vector<uint32_t> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  std::vector<eng::Color> colours;
  for (uint32_t c : rgb) colours.push_back(eng::Color::RGB(c));
  // Which sector is the one under a clockwise angle from the top.
  auto sectorAt = [&](const eng::Picture& w, float clockwiseDeg) {
    // Samples at 0.3 of the width from the centre. Rows grow downwards, hence the minus before the
    // cosine: at 45 degrees on a 400 pixel wheel the point is (284, 115), up and to the right.
    float a = clockwiseDeg * 3.14159265f / 180.f, r = w.width * 0.3f;
    Rgba c = At(w, int(w.width / 2 + r * std::sin(a)), int(w.height / 2 - r * std::cos(a)));
    int best = -1, bestD = 1 << 30;
    for (size_t i = 0; i < rgb.size(); ++i) {
      int d = std::abs(c.r - int(rgb[i] >> 16)) + std::abs(c.g - int((rgb[i] >> 8) & 255)) + std::abs(c.b - int(rgb[i] & 255));
      // The nearest of the four colours wins, so shading on the wheel does not need an exact
      // match.
      if (d < bestD) bestD = d, best = int(i);
    }
    return best;
  };
  auto plain = art::Wheel(colours, 400, 0);
  ASSERT_TRUE(plain);
  // Four sectors take 90 degrees each, clockwise from the top, so 45, 135, 225 and 315 are their
  // middles.
  EXPECT_EQ(sectorAt(*plain, 45), 0);
  EXPECT_EQ(sectorAt(*plain, 135), 1);
  EXPECT_EQ(sectorAt(*plain, 225), 2);
  EXPECT_EQ(sectorAt(*plain, 315), 3);
  // A turn of 45 moves sector 0 to 45 through 135, with 90 in its middle. Sector 3 now runs from
  // 315 over the top to 45, so 10 falls in it.
  auto turned = art::Wheel(colours, 400, 45);
  EXPECT_EQ(sectorAt(*turned, 90), 0);
  EXPECT_EQ(sectorAt(*turned, 10), 3);
  EXPECT_NE(plain, turned);
}

TEST(ArtPictures, LabelsFollowTheirTextAndHeight) {
  auto one = art::DrawLabel("7", 32, eng::Color::RGB(0xFFFFFF));
  auto three = art::DrawLabel("777", 32, eng::Color::RGB(0xFFFFFF));
  ASSERT_TRUE(one && three);
  EXPECT_EQ(one->height, 32);
  EXPECT_GT(three->width, 2 * one->width);
  EXPECT_GT(OpaqueCount(*one), 30);
  // Lower case is drawn as upper case.
  auto lower = art::DrawLabel("win", 24, eng::Color::RGB(0)), upper = art::DrawLabel("WIN", 24, eng::Color::RGB(0));
  ASSERT_EQ(lower->width, upper->width);
  EXPECT_EQ(lower->rgba, upper->rgba);
  // Different letters give different pictures; unknown ones leave only a gap.
  EXPECT_NE(art::DrawLabel("AB", 24, {})->rgba, art::DrawLabel("AC", 24, {})->rgba);
  auto gap = art::DrawLabel("#", 24, {});
  // An unknown character still yields a picture, only an empty one; null would mean the whole
  // label was refused.
  ASSERT_TRUE(gap);
  EXPECT_EQ(OpaqueCount(*gap), 0);
}

TEST(ArtSounds, SoundsAreShortAndNeverClip) {
  std::set<std::string_view> names;
  for (int k = 0; k < int(art::SoundKind::Count); ++k) {
    auto kind = art::SoundKind(k);
    auto s = art::Sound(kind);
    ASSERT_TRUE(s) << k;
    std::string_view name = art::SoundName(kind);
    names.insert(name);
    EXPECT_EQ(s->sampleRate, 22050) << name;
    EXPECT_GE(s->length(), 0.05f) << name;
    EXPECT_LE(s->length(), 1.5f) << name;
    int peak = 0;
    // Widened to int first because -32768 has no positive counterpart in 16 bits.
    for (int16_t v : s->samples) peak = std::max(peak, std::abs(int(v)));
    // Together with the next check this allows peaks from 16384 to 31128: loud enough to hear,
    // with about 5 percent of headroom.
    EXPECT_LT(peak, 32767 * 0.95) << name << " clips";
    EXPECT_GT(peak, 32767 / 2) << name << " is too quiet";
    // Starting and stopping at rest: no click at either end.
    EXPECT_LT(std::abs(int(s->samples.front())), 300) << name;
    // The limit of 300 is under one percent of full scale.
    EXPECT_LT(std::abs(int(s->samples.back())), 300) << name;
  }
  EXPECT_EQ(names.size(), size_t(art::SoundKind::Count));
  // Distinct sounds, not one clip under many names.
  EXPECT_NE(art::Sound(art::SoundKind::MyTurn)->samples, art::Sound(art::SoundKind::OpponentTurn)->samples);
}

}  // namespace

namespace {

// A square photo comes back cut to its circle: corners clear, the middle and the edge midpoints
// as they were, the original untouched; a picture of no size comes back as it is.
TEST(ArtPictures, APhotoIsCutToItsCircle) {
  auto photo = std::make_shared<eng::Picture>();
  photo->width = 40;
  photo->height = 40;
  photo->rgba.assign(size_t(40 * 40 * 4), 200);
  auto alpha = [](const eng::PicturePtr& p, int x, int y) { return p->rgba[(size_t(y) * size_t(p->width) + size_t(x)) * 4 + 3]; };
  auto round = art::RoundPicture(photo);
  ASSERT_TRUE(round);
  ASSERT_NE(round, photo);
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {3, 3}}) EXPECT_EQ(alpha(round, x, y), 0) << x << "," << y;
  for (auto [x, y] : {std::pair{20, 20}, {20, 1}, {1, 20}, {38, 20}}) EXPECT_EQ(alpha(round, x, y), 200) << x << "," << y;
  EXPECT_EQ(round->rgba[0], 200) << "colours are kept";
  EXPECT_EQ(alpha(photo, 0, 0), 200) << "the original is not changed";
  EXPECT_EQ(art::RoundPicture(nullptr), nullptr);
}

}  // namespace
