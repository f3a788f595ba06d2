// Reading fields of messages that came from a service, without trusting their types.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace net {

// The string field, or "" when it is missing or not a string.
inline std::string TextField(const nlohmann::json& m, const char* field) {
  return m.is_object() && m.contains(field) && m.at(field).is_string() ? m.at(field).get<std::string>() : std::string();
}

// The strings of an array field; other entries and a missing field give nothing.
inline std::vector<std::string> TextsField(const nlohmann::json& m, const char* field) {
  std::vector<std::string> out;
  if (m.is_object() && m.contains(field) && m.at(field).is_array())
    for (const auto& v : m.at(field))
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace net
