// The match's way to the room: sending events and reading who is in the room, for a device that
// may have no realtime client (tools, tests) or be in no room (offline play).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "services/realtime.h"
#include "session/RoomEvents.h"

namespace match {

svc::IRealtime* Realtime();  // the current device's client, or nullptr
const svc::RoomInfo* CurrentRoom();
// Raises an event to the other members when this device is in a room and not offline; false
// when nothing was sent.
bool SendRoomEvent(uint8_t code, const nlohmann::json& content);
// The same for a match event, in the one codec of the match session.
bool SendRoomEvent(const session::RoomEvent& event);
// An event's content as the session reads it, and back.
session::Payload ToPayload(const nlohmann::json& content);
nlohmann::json ToJson(const session::Payload& payload);
// The local nickname (the backend account ID); "" without a client.
std::string LocalNickname();

}  // namespace match
