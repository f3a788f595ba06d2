// The game's constants: bids, chat texts and set prices, rewards, waiting and keep-alive times,
// keys of device settings, share texts, and the service settings (read from the settings file).
#pragma once

#include <array>
#include <string>
#include <vector>

struct ServiceSettings {
  std::string AndroidPackageName = "com.parvani.ludo";
  std::string BackendTitleId = "PRVN1";
  std::string RealtimeAppId = "5b0c7a3e-6f1d-4c2a-9e8b-1a2b3c4d5e6f";
  std::string ChatAppId = "9d8e7f6a-5b4c-4d3e-8f2a-0a1b2c3d4e5f";
  std::string RealtimeAppVersion = "1.0";
  // Store pages: the web page and the store application's link, each followed by "?id=<package>".
  std::string StoreWebPage = "https://store.parvani.example/details";
  std::string StoreAppLink = "market://details";
  // The three advertising networks' identifiers (the networks' published test values by default).
  std::string AdmobAppID = "ca-app-pub-3940256099942544~3347511713";
  std::string AdmobInterstitialUnit = "ca-app-pub-3940256099942544/1033173712";
  std::string AdmobRewardedUnit = "ca-app-pub-3940256099942544/5224354917";
  std::string VideoNetworkGameId = "1486550";
  std::string ApplovinSdkKey = "00000000000000000000000000000000000000000000000000000000000000000000000000000000simkey";
  std::string ApplovinInterstitialUnit = "0123456789abcdef";
  std::string ApplovinRewardedUnit = "fedcba9876543210";
  std::string ApplovinBannerUnit = "00112233445566ff";
  // The least time between two interstitials, in seconds of play ("InterstitialMinSeconds").
  double InterstitialMinSeconds = 240;

  // Values from a JSON settings file ({"AndroidPackageName": "...", ...}); missing keys keep
  // their defaults. The file is PARVANI_SETTINGS when set, else "parvani-settings.json" in the
  // working folder; no file means all defaults.
  static ServiceSettings Load();
  // The settings file in use (which may not exist).
  static std::string Path();
  static ServiceSettings LoadFile(const std::string& path, bool* ok = nullptr);
};

class StaticStrings {
 public:
  // --- service settings
  static const ServiceSettings& Settings();
  static const std::string& AndroidPackageName() { return Settings().AndroidPackageName; }
  static const std::string& BackendTitleId() { return Settings().BackendTitleId; }
  static const std::string& RealtimeAppId() { return Settings().RealtimeAppId; }
  static const std::string& ChatAppId() { return Settings().ChatAppId; }
  // The store's application page for share texts, and the store link for the rating prompt.
  static std::string StorePageAddress() { return Settings().StoreWebPage + "?id=" + AndroidPackageName(); }
  static std::string StoreAppAddress() { return Settings().StoreAppLink + "?id=" + AndroidPackageName(); }

  // --- numbers
  static constexpr float WaitTimeUntilStartWithBots = 5.0f;
  static constexpr int initCoinsCountGuest = 5000;
  static constexpr int initCoinsCountFacebook = 20000;
  static constexpr int CoinsForLinkToFacebook = 15000;
  static constexpr int rewardForVideoAd = 250;
  static constexpr int rewardCoinsForFriendInvite = 250;
  static constexpr int rewardCoinsForShareViaFacebook = 50;
  static constexpr bool hideCoinsTabInShop = false;
  static constexpr bool isFourPlayerModeEnabled = true;
  static constexpr float realtimeKeepAlive = 0.2f;
  static constexpr float realtimeKeepAliveLong = 300.0f;

  // --- entry bids
  static constexpr std::array<int, 8> bidValues = {500, 2000, 10000, 50000, 250000, 1000000, 2000000, 5000000};
  static inline const std::array<std::string, 8> bidValuesStrings = {"500", "2000", "10k", "50k",
                                                                     "250k", "1M", "2M", "5M"};

  // --- chat
  static inline const std::vector<std::string> chatMessages = {
      "Please don't kill", "Play Fast", "I will eat you", "You are good", "Well played", "Today is your day",
      "Hehehe", "Unlucky", "Thanks", "Yeah", "Remove Blockade", "Good Game", "Oops", "Today is my day",
      "All the best", "Hi", "Hello", "Nice move"};
  static inline const std::vector<std::string> chatNames = {"Motivate", "Emoticons", "Cheers",
                                                            "Gags", "Laughing", "Talking"};
  static constexpr std::array<int, 6> chatPrices = {1000, 5000, 10000, 50000, 100000, 250000};
  static inline const std::vector<std::vector<std::string>> chatMessagesExtended = {
      {"Never give up", "You can do it", "I know you have it in you!", "You play like a pro!", "You can win now!",
       "You're great!"},
      {":)", ":(", ":o", ";D", ":P", ":|"},
      {"Keep it going", "Go opponents!", "Fabulastic", "You're awesome", "Best shot ever", "That was amazing"},
      {"OMG", "LOL", "ROFL", "O'RLY?!", "CYA", "YOLO"},
      {"Hahaha!!!", "Ho ho ho!!!", "Mwhahahaa", "Jejeje", "Booooo!", "Muuuuuuuhhh!"},
      {"Yes", "No", "I don't know", "Maybe", "Definitely", "Of course"}};
  // Prices of the paid emoji sets 1 to 5 (set n costs entry n - 1; set 0 is free).
  static constexpr std::array<int, 5> emojisPrices = {1000, 5000, 10000, 50000, 100000};

  // --- keys of device settings (0 or missing: enabled, 1: disabled)
  static inline const std::string SoundsKey = "EnableSounds";
  static inline const std::string VibrationsKey = "EnableVibrations";
  static inline const std::string NotificationsKey = "EnableNotifications";
  static inline const std::string FriendsRequestesKey = "EnableFriendsRequestes";
  static inline const std::string PrivateRoomKey = "EnablePrivateRoomRequestes";

  // --- texts with the product's name
  static inline const std::string facebookShareLinkTitle = "I'm playing Parvani!. Available on Android.";
  static inline const std::string ShareScreenShotText =
      "I finished game in Parvani. It's my score :-) Join me and download Parvani:";
  static inline const std::string SharePrivateLinkMessage = "Join me in Parvani. My PRIVATE ROOM CODE is:";
  static inline const std::string SharePrivateLinkMessage2 = "Download Parvani from:";
  static inline const std::string facebookInviteMessage = "Come play this great game!";
  static inline const std::string waitingForOpponent = "Waiting for your opponent";
};
