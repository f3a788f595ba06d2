/*
 * Turns a pair of set and index into a picture or its name. Emoji checks the pair and asks the
 * shared cache for a key built from the two numbers; on first use the callback lets the set's
 * drawer paint a new canvas and names the result from the name table. Set numbers, name rows and
 * drawer entries must stay in the same order, and a name's column must equal the drawer's case
 * number.
 */
#include "art/art.h"
#include "art/detail.h"
#include "art/emoji_sets.h"

namespace art {

namespace {

constexpr std::string_view kNames[kEmojiSets][kEmojisPerSet] = {
    {"smile", "laugh", "wink", "tongue", "cool", "cry", "angry", "love", "surprise", "sleep", "sad", "kiss"},
    {"cat", "dog", "pig", "frog", "bear", "panda", "lion", "monkey", "rabbit", "mouse", "fox", "penguin"},
    {"thumbs_up", "thumbs_down", "clap", "ok", "victory", "wave", "fist", "point_up", "check", "cross", "question",
     "exclamation"},
    {"cyclops", "three_eyes", "furball", "fangs", "ghost", "devil", "octopus", "slime", "night", "rock", "alien",
     "big_mouth"},
    {"pizza", "burger", "ice_cream", "donut", "apple", "watermelon", "cherries", "coffee", "trophy", "bomb", "rocket",
     "money_bag"},
    {"heart", "broken_heart", "two_hearts", "star", "fire", "party", "balloon", "gift", "fireworks", "hundred", "gg",
     "rainbow"},
};

using Drawer = void (*)(raster::Canvas&, int);
constexpr Drawer kDrawers[kEmojiSets] = {emoji::DrawFace, emoji::DrawAnimal, emoji::DrawHand,
                                         emoji::DrawMonster, emoji::DrawFood, emoji::DrawParty};

}  // namespace

std::string_view EmojiName(int set, int index) {
  if (set < 0 || set >= kEmojiSets || index < 0 || index >= kEmojisPerSet) return {};
  return kNames[set][index];
}

// The range check has to come first, because the callback indexes both tables unchecked. Set 1,
// index 9 gives the key "emoji/1/9" and the picture name "emoji_mouse".
eng::PicturePtr Emoji(int set, int index) {
  if (set < 0 || set >= kEmojiSets || index < 0 || index >= kEmojisPerSet) return nullptr;
  return detail::Cached("emoji/" + std::to_string(set) + "/" + std::to_string(index), [set, index] {
    raster::Canvas c(128, 128);
    kDrawers[set](c, index);
    return c.Finish("emoji_" + std::string(kNames[set][index]));
  });
}

// Ordered by set, then index: picture (s, i) sits at s * kEmojisPerSet + i.
std::vector<eng::PicturePtr> Emojis() {
  std::vector<eng::PicturePtr> all;
  for (int s = 0; s < kEmojiSets; ++s)
    for (int i = 0; i < kEmojisPerSet; ++i) all.push_back(Emoji(s, i));
  return all;
}

}  // namespace art
