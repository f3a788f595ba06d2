#include "platform/client/endpoint.h"

#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace client {

std::optional<NetworkEndpoint> ParseServerAddress(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) return std::nullopt;
  NetworkEndpoint e;
  e.host = address.substr(0, colon);
  unsigned port = 0;
  auto digits = address.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) return std::nullopt;
  e.httpPort = uint16_t(port);
  return e;
}

std::optional<NetworkEndpoint> DiscoverServices(const NetworkEndpoint& http, double timeoutSeconds, std::string* error) {
  httplib::Client cli(http.host, http.httpPort);
  auto whole = std::chrono::duration<double>(timeoutSeconds);
  cli.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
  cli.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
  auto res = cli.Get("/services");
  if (!res || res->status != 200) {
    if (error) *error = res ? "the server answered " + std::to_string(res->status) : "no answer from the server";
    return std::nullopt;
  }
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.value("realtimePort", nlohmann::json()).is_number_integer() ||
      !j.value("chatPort", nlohmann::json()).is_number_integer()) {
    if (error) *error = "the server's service list does not read";
    return std::nullopt;
  }
  NetworkEndpoint e = http;
  e.realtimePort = uint16_t(j["realtimePort"].get<int>());
  e.chatPort = uint16_t(j["chatPort"].get<int>());
  e.realtimeAppId = j.value("realtimeAppId", std::string());
  e.chatAppId = j.value("chatAppId", std::string());
  e.backendTitle = j.value("backendTitle", std::string());
  // What the server says is read with care: a bounded list of texts that read as addresses.
  if (auto nodes = j.find("nodes"); nodes != j.end() && nodes->is_array())
    for (const auto& n : *nodes)
      if (e.nodes.size() < 64 && n.is_string() && n.get_ref<const std::string&>().size() <= 255 &&
          ParseServerAddress(n.get<std::string>()))
        e.nodes.push_back(n.get<std::string>());
  return e;
}

}  // namespace client
