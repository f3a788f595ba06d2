// The match's chat window: the free texts and the owned chat sets as text buttons, the free and
// owned emoji sets as emoji buttons. Picking one sends it to the room and shows it in the local
// player's bubble. Filled once, when the window is created; long lists are shown page by page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/engine.h"

class ChatWindowController : public eng::Component {
 public:
  // Makes one button under `parent` (the scene's templates).
  using ButtonTemplate = std::function<eng::GameObject*(eng::GameObject* parent)>;

  eng::GameObject* gridView = nullptr;
  eng::GameObject* horizontalEmojiView = nullptr;
  ButtonTemplate ChatMessageButtonTemplate;  // its first child carries the text
  ButtonTemplate ChatEmojiButtonTemplate;    // its image shows the emoji
  eng::GameObject* ChatButton = nullptr;     // text "CHAT" or "X" in it or its children
  eng::GameObject* chatWindow = nullptr;
  eng::GameObject* myChatBubble = nullptr;
  eng::GameObject* myChatBubbleText = nullptr;
  eng::GameObject* myChatBubbleImage = nullptr;
  std::vector<eng::PicturePtr> emojiSprites;
  int emojiPerPack = 12;
  int packsCount = 6;

  // Grid of each list and the size of one cell, in canvas units.
  int textColumns = 3, textRows = 4;
  eng::Vector2 textCell{300, 86};
  int emojiColumns = 6, emojiRows = 2;
  eng::Vector2 emojiCell{130, 130};

  // Built buttons, in list order, and the texts and emoji indices they send.
  std::vector<eng::GameObject*> textButtons;
  std::vector<std::string> texts;
  std::vector<eng::GameObject*> emojiButtons;
  // The page arrows: shown only where there is a page to go to.
  eng::Button* textPrevious = nullptr;
  eng::Button* textNext = nullptr;
  eng::Button* emojiPrevious = nullptr;
  eng::Button* emojiNext = nullptr;
  std::vector<int> emojiIndices;
  int textPage = 0, emojiPage = 0;

  void Awake() override;

  void SendMessageEvent(const std::string& text);
  void SendMessageEventEmoji(int index);

  void ShowTextPage(int page);
  void ShowEmojiPage(int page);
  void NextTextPage() { ShowTextPage(textPage + 1); }
  void PreviousTextPage() { ShowTextPage(textPage - 1); }
  void NextEmojiPage() { ShowEmojiPage(emojiPage + 1); }
  void PreviousEmojiPage() { ShowEmojiPage(emojiPage - 1); }
  int textPageCount() const;
  int emojiPageCount() const;

  // Closes the window and sets the chat button back to "CHAT".
  void HideWindow();
  static void SetButtonText(eng::GameObject* button, const std::string& text);

 private:
  void addTextButton(const std::string& text);
  void addEmojiButton(int index);
  void showLocalBubble(const std::string* text, int emoji);
  bool filled_ = false;
};
