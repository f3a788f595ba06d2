// Names people choose (display names): one normal form, and a key under which names that look
// alike are the same name. Built on ICU (Debian's libicu-dev): NFKC normalisation, case folding
// and the confusable skeletons of Unicode TS #39.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace srv {

// The name in its normal form: NFKC, white space at both ends taken off and every run of it
// inside made one space. Nothing (and `why`) when the name is not UTF-8, holds characters that
// do not show or steer the text (control and format characters such as zero-width joiners and
// direction overrides, unassigned and private-use code points, line separators), mixes scripts
// the way impersonations do (Latin with Cyrillic look-alikes; TS #39 "moderately restrictive",
// so that Japanese, Chinese and Korean names pass), or mixes digits of different systems.
std::optional<std::string> NormalizeDisplayName(const std::string& utf8, std::string* why = nullptr);

// The key of a name: names with one key look alike ("Anna", "ANNA", "Аnna" with a Cyrillic A,
// "Ａnna" in full width) and are one name. The confusable skeleton, case folded, and the
// skeleton of that again. For a name already normalised; stable for one ICU version.
std::string DisplayNameKey(const std::string& normalized);

// The account IDs (16 upper-case hex digits) a name can be taken for: those whose key equals the
// name's ("0" and "O", "1" and "l" and "I" look alike). Empty when it looks like no ID.
std::vector<std::string> AccountIdsLike(const std::string& normalized);

}  // namespace srv
