#include "match/RoomLink.h"

#include <cstdint>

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

bool SendRoomEvent(const session::RoomEvent& event) {
  auto wire = session::Encode(event);
  return SendRoomEvent(wire.code, ToJson(wire.payload));
}

session::Payload ToPayload(const nlohmann::json& content) {
  if (content.is_null()) return std::monostate{};
  if (content.is_number_integer()) {
    // An unsigned number past the signed range is no seat or count of this game.
    if (content.is_number_unsigned() && content.get<uint64_t>() > uint64_t(INT64_MAX)) return session::Unreadable{};
    return content.get<int64_t>();
  }
  if (content.is_string()) return content.get<std::string>();
  return session::Unreadable{};
}

nlohmann::json ToJson(const session::Payload& payload) {
  if (const auto* v = std::get_if<int64_t>(&payload)) return *v;
  if (const auto* s = std::get_if<std::string>(&payload)) return *s;
  return nullptr;
}

std::string LocalNickname() {
  auto* rt = Realtime();
  return rt ? rt->NickName() : std::string();
}

}  // namespace match
