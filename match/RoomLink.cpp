/*
 * Wraps the realtime client so that callers need no checks of their own when it is absent or in no
 * room.
 */
#include "match/RoomLink.h"

#include "match/GameManager.h"
#include "services/services.h"

namespace match {

svc::IRealtime* Realtime() { return svc::DeviceServices().realtime.get(); }

const svc::RoomInfo* CurrentRoom() {
  auto* rt = Realtime();
  return rt && rt->InRoom() ? rt->CurrentRoom() : nullptr;
}

bool SendRoomEvent(uint8_t code, const nlohmann::json& content) {
  // Tested before the client, so an offline match sends nothing even if the client is in a room.
  if (GameManager::Instance().choice.offlineMode) return false;
  auto* rt = Realtime();
  if (!rt || !rt->InRoom()) return false;
  return rt->RaiseEvent(code, content, true);
}

std::string LocalNickname() {
  auto* rt = Realtime();
  return rt ? rt->NickName() : std::string();
}

}  // namespace match
