// The game's pictures and sounds, drawn and synthesized in code.
//
// Every picture is drawn once per process, on first use, and then shared: the same pointer comes
// back on every call, for every device. Pictures are RGBA with transparent surroundings. Calls
// are safe from several threads. An argument out of range gives an empty pointer.
//
// The board and the pawns are drawn elsewhere (scenes/board).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/engine.h"

namespace art {

// --- dice (128 x 128)
eng::PicturePtr DiceFace(int value);  // 1..6: white rounded square, black pips
constexpr int kRollingDiceFrames = 6;
eng::PicturePtr RollingDice(int frame);  // 0..kRollingDiceFrames-1: tilted, blurred dice
eng::PicturePtr DiceArrow();             // 96 x 128, points down at the dice
eng::PicturePtr DiceShadow();            // dark veil of the dice's shape, laid over it

// --- match markers
eng::PicturePtr PlaceBadge(int place);  // 1..4, 128 x 128 medal with the number
eng::PicturePtr Crown();                // 128 x 96
eng::PicturePtr Lock();                 // 96 x 120, padlock on a locked home
eng::PicturePtr LeftRoom();             // 128 x 128, shown on a seat whose player left

// --- avatars (192 x 192, a face on a coloured circle)
int AvatarCount();
eng::PicturePtr Avatar(int index);  // 0..AvatarCount()-1
eng::PicturePtr BotAvatar();
std::vector<eng::PicturePtr> Avatars();  // all of them, in index order
// A copy of a picture cut to the circle inside it, with a pixel of soft edge (a player's own
// photo, shown like the built-in avatars); empty in, empty out.
eng::PicturePtr RoundPicture(const eng::PicturePtr& in);

// --- emojis (128 x 128): 6 sets of 12, set 0 the free one
constexpr int kEmojiSets = 6;
constexpr int kEmojisPerSet = 12;
eng::PicturePtr Emoji(int set, int index);
std::vector<eng::PicturePtr> Emojis();  // set after set, kEmojiSets * kEmojisPerSet
// Short English name of an emoji ("smile", "cat", ...), empty when out of range.
std::string_view EmojiName(int set, int index);

// --- user-interface pieces, cached per argument set
eng::PicturePtr RoundedRect(int width, int height, int radius, eng::Color fill);
eng::PicturePtr RoundedRectOutline(int width, int height, int radius, eng::Color fill, eng::Color border, int borderWidth);
// The same panel as a small picture for an image with `sliceBorder = SliceBorder(radius)`: its
// corners are the large picture's corners, its middle one colour, so it stretches to any size.
eng::PicturePtr RoundedRectSliced(int radius, eng::Color fill);
constexpr int SliceBorder(int radius) { return radius + 1; }
eng::PicturePtr Circle(int diameter, eng::Color fill);
eng::PicturePtr Ring(int diameter, int thickness, eng::Color color);  // e.g. a pawn highlight
// A raised round button: `fill` with a lighter top and a darker rim.
eng::PicturePtr RoundButton(int diameter, eng::Color fill);

enum class BubbleTail { BottomLeft, BottomRight, TopLeft, TopRight };
// A speech bubble whose body is `width` x `height` with a tail below or above it; the picture is
// that tall plus a fifth for the tail.
eng::PicturePtr ChatBubble(int width, int height, eng::Color fill, BubbleTail tail = BubbleTail::BottomLeft);

enum class IconKind {
  Coin, Close, Chat, Emoji, Share, FriendAdd, Friends, Tip, Star, ArrowLeft, ArrowRight,
  Settings, SoundOn, SoundOff, Shop, Video, Check, Info, Exit, Gift,
  Count
};
// 128 x 128. Coin and Star are plain objects; every other icon is a white sign on a round
// coloured button.
eng::PicturePtr Icon(IconKind kind);
std::string_view IconName(IconKind kind);

// The fortune wheel: one sector per colour. Sector i spans the clockwise angles
// [startDegrees + i * 360 / n, startDegrees + (i + 1) * 360 / n) measured from the top.
eng::PicturePtr Wheel(const std::vector<eng::Color>& sectorColors, int diameter = 800, float startDegrees = 0);
eng::PicturePtr WheelPointer();  // 96 x 128, points down onto the wheel's rim

// A coin pack for the shop, tier 0 (a few coins) to 4 (a chest), 192 x 160.
constexpr int kCoinPackTiers = 5;
eng::PicturePtr CoinPack(int tier);

// Text in the built-in stroke font (digits, A to Z, a few signs; lower case is drawn as upper
// case), `height` pixels high, on transparent ground. Unknown characters leave a gap.
eng::PicturePtr DrawLabel(std::string_view text, int height, eng::Color color);

// --- sounds: mono 16-bit, 22050 Hz, 0.05 to 1.5 s
enum class SoundKind {
  DiceRoll, PawnStep, Capture, PawnHome, MyTurn, OpponentTurn, LowTime, Click, Win, Coin,
  ChatPop, PlayerLeft, Finish,
  Count
};
eng::SoundPtr Sound(SoundKind kind);
std::string_view SoundName(SoundKind kind);

// Draws every fixed picture and sound now (at start-up), so that no first use waits.
void Preload();

// Keeps every picture drawn from now on in `cacheFolder` (a profile's cache folder), and reads
// pictures from there instead of drawing them again; a set drawn by another build of the
// program is thrown away. False (and nothing kept) when the folder cannot be made or the
// program carries no build ID.
bool UseDiskCache(const std::string& cacheFolder);

// A picture drawn by `draw` once per process under `key` (and kept on disk, see above), for
// pictures drawn outside this folder.
eng::PicturePtr CachedPicture(const std::string& key, const std::function<eng::PicturePtr()>& draw);

}  // namespace art
