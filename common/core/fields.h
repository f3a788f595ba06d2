// Reading fields of messages that came from the other end, without trusting their types: a
// missing or mistyped field reads as the fallback.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace msg {

// Whether the field is there and a string.
inline bool HasText(const nlohmann::json& m, const char* field) {
  if (!m.is_object()) return false;
  auto it = m.find(field);
  return it != m.end() && it->is_string();
}

// The string field, or "" when it is missing or not a string.
inline std::string TextField(const nlohmann::json& m, const char* field) {
  return HasText(m, field) ? m.find(field)->get<std::string>() : std::string();
}

// The strings of an array field; other entries and a missing field give nothing.
inline std::vector<std::string> TextsField(const nlohmann::json& m, const char* field) {
  std::vector<std::string> out;
  if (m.is_object() && m.contains(field) && m.at(field).is_array())
    for (const auto& v : m.at(field))
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

inline int64_t NumberField(const nlohmann::json& m, const char* field, int64_t fallback = 0) {
  if (!m.is_object()) return fallback;
  auto it = m.find(field);
  return it != m.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

// Whether the field is there and an integer; its value goes into `out` when it is.
inline bool ReadInteger(const nlohmann::json& m, const char* field, int64_t& out) {
  if (!m.is_object()) return false;
  auto it = m.find(field);
  if (it == m.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// Whether the field is there and a number (integer or not); its value goes into `out`.
inline bool ReadReal(const nlohmann::json& m, const char* field, double& out) {
  if (!m.is_object()) return false;
  auto it = m.find(field);
  if (it == m.end() || !it->is_number()) return false;
  out = it->get<double>();
  return true;
}

// Any number (integer or not), or the fallback.
inline double RealField(const nlohmann::json& m, const char* field, double fallback = 0) {
  if (!m.is_object()) return fallback;
  auto it = m.find(field);
  return it != m.end() && it->is_number() ? it->get<double>() : fallback;
}

inline bool FlagField(const nlohmann::json& m, const char* field, bool fallback = false) {
  if (!m.is_object()) return fallback;
  auto it = m.find(field);
  return it != m.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The object field, or an empty object.
inline nlohmann::json ObjectField(const nlohmann::json& m, const char* field) {
  if (!m.is_object()) return nlohmann::json::object();
  auto it = m.find(field);
  return it != m.end() && it->is_object() ? *it : nlohmann::json::object();
}

// The array field, or an empty array.
inline nlohmann::json ArrayField(const nlohmann::json& m, const char* field) {
  if (!m.is_object()) return nlohmann::json::array();
  auto it = m.find(field);
  return it != m.end() && it->is_array() ? *it : nlohmann::json::array();
}

}  // namespace msg
