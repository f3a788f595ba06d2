// Client-side transports. A service client talks to its core through one of these; the same
// client code runs over the in-process transport and over the network.
//
// Everything a link reports is handed out by poll(), which the client calls from its device's
// frame loop, so results always arrive on the device's own thread and frame.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace net {

using json = nlohmann::json;

enum class LinkState { Disconnected, Connecting, Connected };

// A connection to a ConnectionCore (realtime rooms, chat).
class MessageLink {
 public:
  struct Event {
    enum class Kind { Opened, Message, Closed } kind;
    json message;        // for Message
    std::string reason;  // for Closed: why the connection ended
  };
  virtual ~MessageLink() = default;
  virtual void open() = 0;
  virtual void close() = 0;
  virtual void send(const json& message) = 0;
  // Sends what is queued now instead of at the next poll.
  virtual void flush() {}
  virtual std::vector<Event> poll() = 0;
  virtual LinkState state() const = 0;
  // True only when poll() would hand out nothing and nothing can arrive before something is
  // sent (links that cannot know, such as network links, say false).
  virtual bool idle() const { return false; }
};

// A request/reply channel to a RequestCore (backend, social network).
class RequestLink {
 public:
  virtual ~RequestLink() = default;
  // `done` runs from a later poll() with the core's reply ({"ok": ...}); transport failures
  // come back as {"ok": false, "error": {"code": "ConnectionError", ...}}.
  virtual void request(const std::string& op, json body, std::string session, std::function<void(json)> done) = 0;
  virtual void poll() = 0;
  // As MessageLink::idle.
  virtual bool idle() const { return false; }
};

// Raw bytes by address (pictures).
class FetchLink {
 public:
  virtual ~FetchLink() = default;
  // `done(bytes, error)` runs from a later poll(); error is empty on success.
  virtual void fetch(const std::string& url, std::function<void(std::vector<uint8_t>, std::string)> done) = 0;
  virtual void poll() = 0;
  // As MessageLink::idle.
  virtual bool idle() const { return false; }
};

}  // namespace net
