// The private-room invitation text from a chat message: what parses has a name of at most the
// allowed length without ";", a bid, an 8-digit room, and composes back to a text that parses
// the same.
#include <string>

#include "online/Invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  auto inv = invitation::Parse(std::string(reinterpret_cast<const char*>(data), size), &why);
  if (!inv) {
    if (why.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (inv->senderName.empty() || inv->senderName.size() > invitation::kMaxNameBytes) __builtin_trap();
  if (inv->senderName.find(';') != std::string::npos) __builtin_trap();
  if (inv->room.size() != 8) __builtin_trap();
  for (char c : inv->room)
    if (c < '0' || c > '9') __builtin_trap();
  auto again = invitation::Parse(invitation::Compose(inv->senderName, inv->bid, inv->room));
  if (!again || again->senderName != inv->senderName || again->bid != inv->bid || again->room != inv->room)
    __builtin_trap();
  return 0;
}
