#include "match/ChatWindowController.h"

#include <algorithm>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/RoomLink.h"
#include "match/StaticStrings.h"

namespace {
// Centres the grid on the parent's middle: 3 columns of 300 sit at x -300, 0 and 300, and 4 rows
// of 86 run from y 129 down to -129. Slot 13 of such a grid lands in cell 1 again, so pages
// overlap and ShowPage has to hide the others. Columns and rows must not be zero.
void PlaceInGrid(eng::GameObject* go, int slot, int columns, int rows, eng::Vector2 cell) {
  int onPage = slot % (columns * rows);
  int col = onPage % columns, row = onPage / columns;
  auto& t = go->transform();
  t.localScale = {1, 1, 1};
  t.anchorMin = t.anchorMax = {0.5f, 0.5f};
  t.anchoredPosition = {(float(col) - float(columns - 1) / 2.f) * cell.x, (float(rows - 1) / 2.f - float(row)) * cell.y};
}
void ShowPage(std::vector<eng::GameObject*>& buttons, int page, int perPage) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]) buttons[i]->SetActive(int(i) / perPage == page);
}
}  // namespace

void ChatWindowController::SetButtonText(eng::GameObject* button, const std::string& text) {
  if (!button) return;
  if (auto* t = button->GetComponentInChildren<eng::Text>()) t->text = text;
}

void ChatWindowController::Awake() {
  // A second call would append every button again.
  if (filled_) return;
  filled_ = true;
  if (auto* holder = StaticGameVariablesController::Find()) {
    emojiSprites = holder->emoji;
    emojiPerPack = StaticGameVariablesController::emojiPerPack;
    packsCount = StaticGameVariablesController::emojiPacks;
  }
  auto& data = GameManager::Instance().local.myPlayerData;
  for (auto& text : StaticStrings::chatMessages) addTextButton(text);
  std::string ownedEmoji = data.GetEmoji();
  // Pack 0 is free and the owned list starts counting after it, so pack s is looked up as s - 1.
  // At 12 emoji per pack, pack 2 adds indices 24 to 35.
  for (int s = 0; s < packsCount; ++s)
    if (s == 0 || MyPlayerData::ListOwns(ownedEmoji, s - 1))
      for (int p = 0; p < emojiPerPack; ++p) addEmojiButton(s * emojiPerPack + p);
  std::string ownedChats = data.GetChats();
  for (int c = 0; c < int(StaticStrings::chatMessagesExtended.size()); ++c)
    if (MyPlayerData::ListOwns(ownedChats, c))
      for (auto& text : StaticStrings::chatMessagesExtended[size_t(c)]) addTextButton(text);
  // Comes after both lists are complete, because the page counts are taken from their sizes.
  ShowTextPage(0);
  ShowEmojiPage(0);
}

void ChatWindowController::addTextButton(const std::string& text) {
  if (!ChatMessageButtonTemplate || !gridView) return;
  auto* go = ChatMessageButtonTemplate(gridView);
  if (!go) return;
  if (auto* first = go->child(0))
    if (auto* t = first->GetComponent<eng::Text>()) t->text = text;
  // The size before the append is the new button's slot, so placing must stay ahead of push_back.
  PlaceInGrid(go, int(textButtons.size()), textColumns, textRows, textCell);
  if (auto* b = go->GetComponent<eng::Button>()) {
    b->onClick.RemoveAllListeners();
    // The text is captured by value, since the listener outlives the reference passed in.
    b->onClick.AddListener([this, text] { SendMessageEvent(text); });
  }
  textButtons.push_back(go);
  texts.push_back(text);
}

void ChatWindowController::addEmojiButton(int index) {
  if (!ChatEmojiButtonTemplate || !horizontalEmojiView) return;
  auto* go = ChatEmojiButtonTemplate(horizontalEmojiView);
  if (!go) return;
  // An index beyond the loaded sprites leaves the template's picture in place; the button still
  // sends its index.
  if (auto* img = go->GetComponentInChildren<eng::Image>())
    if (index < int(emojiSprites.size())) img->sprite = emojiSprites[size_t(index)];
  PlaceInGrid(go, int(emojiButtons.size()), emojiColumns, emojiRows, emojiCell);
  if (auto* b = go->GetComponent<eng::Button>()) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([this, index] { SendMessageEventEmoji(index); });
  }
  emojiButtons.push_back(go);
  emojiIndices.push_back(index);
}

// Rounds up, with at least one page: at 12 per page, 13 texts make 2 pages and an empty list makes
// 1, which keeps the clamp in ShowTextPage valid.
int ChatWindowController::textPageCount() const {
  int per = std::max(1, textColumns * textRows);
  return std::max(1, (int(textButtons.size()) + per - 1) / per);
}

int ChatWindowController::emojiPageCount() const {
  int per = std::max(1, emojiColumns * emojiRows);
  return std::max(1, (int(emojiButtons.size()) + per - 1) / per);
}

void ChatWindowController::ShowTextPage(int page) {
  textPage = std::clamp(page, 0, textPageCount() - 1);
  ShowPage(textButtons, textPage, std::max(1, textColumns * textRows));
  if (textPrevious) textPrevious->gameObject()->SetActive(textPage > 0);
  if (textNext) textNext->gameObject()->SetActive(textPage < textPageCount() - 1);
}

void ChatWindowController::ShowEmojiPage(int page) {
  emojiPage = std::clamp(page, 0, emojiPageCount() - 1);
  ShowPage(emojiButtons, emojiPage, std::max(1, emojiColumns * emojiRows));
  if (emojiPrevious) emojiPrevious->gameObject()->SetActive(emojiPage > 0);
  if (emojiNext) emojiNext->gameObject()->SetActive(emojiPage < emojiPageCount() - 1);
}

void ChatWindowController::HideWindow() {
  if (chatWindow) chatWindow->SetActive(false);
  SetButtonText(ChatButton, "CHAT");
}

// A null text selects the picture bubble, otherwise the text bubble shows and the emoji is
// ignored. An emoji out of range leaves the bubble's earlier picture.
void ChatWindowController::showLocalBubble(const std::string* text, int emoji) {
  if (myChatBubbleText) {
    myChatBubbleText->SetActive(text != nullptr);
    if (text)
      if (auto* t = myChatBubbleText->GetComponent<eng::Text>()) t->text = *text;
  }
  if (myChatBubbleImage) {
    myChatBubbleImage->SetActive(text == nullptr);
    if (!text && emoji >= 0 && emoji < int(emojiSprites.size()))
      if (auto* img = myChatBubbleImage->GetComponent<eng::Image>()) img->sprite = emojiSprites[size_t(emoji)];
  }
  if (myChatBubble)
    if (auto* anim = myChatBubble->GetComponent<eng::Animator>()) anim->Play("MessageBubbleAnimation");
}

void ChatWindowController::SendMessageEvent(const std::string& text) {
  eng::Log("Button Clicked " + text);
  if (!GameManager::Instance().choice.offlineMode)
    match::SendRoomEvent(session::Chat{text, match::LocalNickname()});
  HideWindow();
  showLocalBubble(&text, -1);
}

void ChatWindowController::SendMessageEventEmoji(int index) {
  eng::Log("Button Clicked " + std::to_string(index));
  if (!GameManager::Instance().choice.offlineMode)
    match::SendRoomEvent(session::Emoji{index, match::LocalNickname()});
  HideWindow();
  showLocalBubble(nullptr, index);
}
