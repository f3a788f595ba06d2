// One client device at a time on in-process service cores that outlive it (so a restart with
// the same device store meets the same accounts), stepped frame by frame on the virtual clock
// and used through its screens as a player would. The backend can refuse chosen operations,
// and the realtime service can be one that never answers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "common/core/core.h"
#include "platform/engine/memory_store.h"
#include "platform/transport/inprocess.h"
#include "server/bundle/service_cores.h"
#include "services/engine.h"

namespace logintest {

// A request core (the backend, the social network) with chosen operations failing.
class GatedCore : public srv::RequestCore {
 public:
  explicit GatedCore(srv::RequestCore& inner) : inner_(inner) {}
  std::set<std::string> failing;
  nlohmann::json handle(const std::string& op, const nlohmann::json& body, const std::string& session) override;

 private:
  srv::RequestCore& inner_;
};

// A realtime service that takes connections and never says a word.
class SilentCore : public srv::ConnectionCore {
 public:
  void onConnect(srv::ConnId) override {}
  void onMessage(srv::ConnId, const nlohmann::json&) override {}
  void onDisconnect(srv::ConnId) override {}
};

class LoginRig {
 public:
  LoginRig();
  ~LoginRig();

  // A client start on the current store (the login scene); Stop ends it.
  void Start();
  void Stop();
  // A device store of a new device.
  void NewStore() { store = std::make_shared<eng::MemoryStore>(); }

  eng::Device& device() { return *device_; }
  // Frames until `done` holds; false when `seconds` of game time passed first.
  bool RunUntil(const std::function<bool()>& done, double seconds = 30);
  void Run(double seconds) { RunUntil([] { return false; }, seconds); }
  bool InScene(const std::string& scene, double seconds = 30);
  // As the driver does: the button with that label, pressed through hit testing.
  bool Click(const std::string& label, double seconds = 10);
  void Type(const std::string& field, const std::string& text);
  bool Shows(const std::string& text);
  bool Visible(const std::string& objectName);
  std::string Text(const std::string& objectName);
  // A screenshot of the current frame into the build folder's screens/, to be looked at.
  bool Shot(const std::string& name);

  std::unique_ptr<srv::ServiceCores> cores;
  std::unique_ptr<GatedCore> backend;
  std::unique_ptr<GatedCore> social;
  std::shared_ptr<eng::KeyValueStore> store = std::make_shared<eng::MemoryStore>();
  bool silentRealtime = false;  // for the next Start

 private:
  SilentCore silent_;
  std::unique_ptr<net::InProcessConnectionHost> rooms_, chat_, silentHost_;
  std::unique_ptr<eng::Device> device_;
  int starts_ = 0;
};

}  // namespace logintest
