// Client text on its way into replies and log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace srv {

// At most `maxBytes` of `s`, never ending inside a UTF-8 character (a JSON writer refuses a cut
// character).
std::string CutText(std::string_view s, size_t maxBytes);

// `s` made safe for one log line: at most `maxBytes` of it, control characters, backslashes and
// every byte outside printable ASCII written as escapes, "..." when it was cut. A client cannot
// start a line of its own or send terminal codes through it.
std::string LogText(std::string_view s, size_t maxBytes = 64);

}  // namespace srv
