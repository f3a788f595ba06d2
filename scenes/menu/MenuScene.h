// The main menu "MenuScene": the top bar (avatar, name, coins, the link and free-coins buttons),
// the table buttons, the entries (friends, shop, wheel) and the menu's windows.
//
// Each window is built by its own function in its own file, under the menu canvas, in the order
// of the list in MenuScene.cpp (later windows are drawn over earlier ones). A button that opens
// a window does so through `Menu::entries`: the button asks for its entry by name when pressed,
// and a window's builder puts its opener there. So a new window is one new file plus one line
// in that list:
//
//   void BuildShopWindow(Menu& menu) {
//     auto w = widgets::MakeWindow(menu.canvas, "ShopWindow", "Shop", {960, 1500});
//     ...
//     menu.entries->Set(kShopEntry, [root = w.root] { root->SetActive(true); });
//   }
//
// Entries nobody set when the menu is built leave their buttons inactive (greyed out).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/engine.h"

class MainMenu;

namespace menu_scene {

inline constexpr const char* kSceneName = "MenuScene";

// Entry names (also the object names of the buttons that open them).
inline constexpr const char* kTwoPlayersEntry = "TwoPlayersButton";
inline constexpr const char* kFourPlayersEntry = "FourPlayersButton";
inline constexpr const char* kPrivateRoomEntry = "PrivateRoomButton";
inline constexpr const char* kVsComputerEntry = "VsComputerButton";
inline constexpr const char* kTablesEntry = "TablesButton";
inline constexpr const char* kFriendsEntry = "FriendsButton";
inline constexpr const char* kShopEntry = "ShopButton";
inline constexpr const char* kWheelEntry = "WheelButton";
inline constexpr const char* kFreeCoinsEntry = "FreeCoinsButton";
inline constexpr const char* kPlayerInfoEntry = "PlayerInfoButton";
inline constexpr const char* kEditProfileEntry = "EditProfileButton";
inline constexpr const char* kSettingsEntry = "SettingsButton";
inline constexpr const char* kHistoryEntry = "HistoryButton";

// What the menu's entry buttons do, looked up when a button is pressed.
class MenuEntries : public eng::Component {
 public:
  void Set(const std::string& entry, std::function<void()> open) { entries_[entry] = std::move(open); }
  bool Has(const std::string& entry) const { return entries_.count(entry) && entries_.at(entry); }
  void Open(const std::string& entry) {
    if (Has(entry)) entries_[entry]();
  }
  // Buttons that open entries; those without one are greyed out once the menu is built.
  void Track(eng::Button* button, const std::string& entry) { buttons_.push_back({button, entry}); }
  void GreyOutUnset();

 private:
  std::map<std::string, std::function<void()>> entries_;
  std::vector<std::pair<eng::Button*, std::string>> buttons_;
};

struct Menu {
  eng::Device& device;
  eng::GameObject* canvas = nullptr;  // windows go under it
  MainMenu* script = nullptr;
  MenuEntries* entries = nullptr;
};

using WindowBuilder = void (*)(Menu&);

void RegisterMenuScene(eng::Device& device);
void BuildMenuScene(eng::Device& device);

// A button that opens an entry (and is greyed out when nobody set it).
eng::GameObject* EntryButton(Menu& menu, eng::GameObject* parent, const char* entry, eng::Vector2 pos, eng::Vector2 size,
                             const std::string& caption, eng::Color fill, eng::PicturePtr icon, int fontSize = 46);

// The builders, one a file.
void BuildTopBar(Menu& menu);
void BuildTables(Menu& menu);
void BuildBottomBar(Menu& menu);
void BuildNameDialog(Menu& menu);
void BuildPlayerInfoWindow(Menu& menu);
void BuildEditProfileWindow(Menu& menu);
void BuildSettingsWindow(Menu& menu);
void BuildTableSelectWindow(Menu& menu);
void BuildRateWindow(Menu& menu);
void BuildSwitchUserWindow(Menu& menu);
void BuildLinkTakenWindow(Menu& menu);
void BuildRoomWindows(Menu& menu);
void BuildFriendsWindow(Menu& menu);
void BuildEconomyWindows(Menu& menu);  // the wheel, the shop and the free-coins video
void BuildRulesEntry(Menu& menu);      // "How to play" and the rules window
void BuildHistoryWindows(Menu& menu);  // the match history and the replay (history_windows.cpp)

}  // namespace menu_scene
