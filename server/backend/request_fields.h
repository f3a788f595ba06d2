// The fields of a client's request as the backend's operations read them: each one checked for
// its type and bounds, with the error the client is answered when it is not what it must be.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/core/core.h"

namespace srv::fields {

inline json ok(json fields = json::object()) {
  fields["ok"] = true;
  return fields;
}

inline json invalid(const std::string& field, const std::string& why, const char* code = "InvalidParams") {
  return errorBody(code, field + " " + why, {{field, {field + " " + why}}});
}

// An integer field in [lo, hi]; nothing (and `error` set) otherwise.
inline std::optional<int64_t> integerField(const json& body, const char* name, int64_t lo, int64_t hi, json& error) {
  if (!body.contains(name) || !body.at(name).is_number_integer()) {
    error = errorBody("InvalidRequest", std::string(name) + " must be an integer", {{name, {std::string(name) + " must be an integer"}}});
    return std::nullopt;
  }
  int64_t v = body.at(name).get<int64_t>();
  if (body.at(name).is_number_unsigned() && body.at(name).get<uint64_t>() > uint64_t(INT64_MAX)) v = INT64_MAX;
  if (v < lo || v > hi) {
    error = invalid(name, "must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  return v;
}

// A text field of 1 to `maxBytes` printable ASCII characters; empty (and `error` set) otherwise.
inline std::string idField(const json& body, const char* name, size_t maxBytes, json& error) {
  if (!body.contains(name) || !body.at(name).is_string()) {
    error = errorBody("InvalidRequest", std::string(name) + " must be a text", {{name, {std::string(name) + " must be a text"}}});
    return {};
  }
  std::string s = body.at(name).get<std::string>();
  bool plain = !s.empty() && s.size() <= maxBytes &&
               std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  if (!plain) {
    error = invalid(name, "must be 1 to " + std::to_string(maxBytes) + " printable characters");
    return {};
  }
  return s;
}

}  // namespace srv::fields
