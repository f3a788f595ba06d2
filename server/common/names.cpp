#include "server/common/names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <functional>
#include <map>

namespace srv {

namespace {

constexpr size_t kIdDigits = 16;  // account IDs: 16 upper-case hex digits

bool isPresentationSelector(UChar32 c) { return c == 0xFE0E || c == 0xFE0F; }  // text or emoji look

// The checker for names, configured once; ICU lets one configured checker serve many threads.
const USpoofChecker* nameChecker() {
  static USpoofChecker* checker = [] {
    UErrorCode e = U_ZERO_ERROR;
    USpoofChecker* sc = uspoof_open(&e);
    uspoof_setChecks(sc, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &e);
    uspoof_setRestrictionLevel(sc, USPOOF_MODERATELY_RESTRICTIVE);
    return U_SUCCESS(e) ? sc : nullptr;
  }();
  return checker;
}

const icu::Normalizer2* nfkc() {
  static const icu::Normalizer2* n = [] {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* got = icu::Normalizer2::getNFKCInstance(e);
    return U_SUCCESS(e) ? got : nullptr;
  }();
  return n;
}

std::optional<icu::UnicodeString> fromUtf8(const std::string& s) {
  UErrorCode e = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, s.data(), int32_t(s.size()), &e);  // the length; fails on bad UTF-8
  if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e)) return std::nullopt;
  icu::UnicodeString out;
  e = U_ZERO_ERROR;
  UChar* buf = out.getBuffer(length + 1);
  u_strFromUTF8(buf, length + 1, nullptr, s.data(), int32_t(s.size()), &e);
  out.releaseBuffer(U_SUCCESS(e) ? length : 0);
  if (U_FAILURE(e)) return std::nullopt;
  return out;
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::optional<std::string> refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return std::nullopt;
}

icu::UnicodeString skeleton(const icu::UnicodeString& s) {
  UErrorCode e = U_ZERO_ERROR;
  icu::UnicodeString out;
  uspoof_getSkeletonUnicodeString(nameChecker(), 0, s, out, &e);
  return U_SUCCESS(e) ? out : s;
}

}  // namespace

std::optional<std::string> NormalizeDisplayName(const std::string& utf8, std::string* why) {
  if (!nameChecker() || !nfkc()) return refuse(why, "names cannot be checked (ICU failed to start)");
  auto text = fromUtf8(utf8);
  if (!text) return refuse(why, "must be UTF-8 text");
  UErrorCode e = U_ZERO_ERROR;
  icu::UnicodeString normal = nfkc()->normalize(*text, e);
  if (U_FAILURE(e)) return refuse(why, "must be UTF-8 text");

  // One space for every run of white space, none at the ends; characters that do not show refused.
  icu::UnicodeString out;
  bool pendingSpace = false;
  for (int32_t i = 0; i < normal.length();) {
    UChar32 c = normal.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      pendingSpace = !out.isEmpty();
      continue;
    }
    int8_t type = u_charType(c);
    bool hidden = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
                  type == U_SURROGATE || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                  (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && !isPresentationSelector(c));
    if (hidden) return refuse(why, "must not hold characters that do not show or that steer the text");
    if (pendingSpace) out.append(UChar32(' '));
    pendingSpace = false;
    out.append(c);
  }
  if (out.isEmpty()) return refuse(why, "must hold more than white space");
  e = U_ZERO_ERROR;
  int32_t failed = uspoof_checkUnicodeString(nameChecker(), out, nullptr, &e);
  if (U_FAILURE(e)) return refuse(why, "cannot be checked");
  if (failed & USPOOF_RESTRICTION_LEVEL) return refuse(why, "must not mix scripts that can pass for one another");
  if (failed & USPOOF_MIXED_NUMBERS) return refuse(why, "must not mix digits of different systems");
  if (failed & USPOOF_INVISIBLE) return refuse(why, "must not hold marks that do not show");
  return toUtf8(out);
}

std::string DisplayNameKey(const std::string& normalized) {
  auto text = fromUtf8(normalized);
  if (!text || !nameChecker()) return normalized;
  icu::UnicodeString key = skeleton(*text);
  key.foldCase();
  key = skeleton(key);
  // The text or emoji look of a character is not another name.
  icu::UnicodeString shown;
  for (int32_t i = 0; i < key.length();) {
    UChar32 c = key.char32At(i);
    i += U16_LENGTH(c);
    if (!isPresentationSelector(c)) shown.append(c);
  }
  return toUtf8(shown);
}

std::vector<std::string> AccountIdsLike(const std::string& normalized) {
  // The key of each hex digit, and the digits by key (ICU maps "0" to "o", "1" to "l").
  static const std::map<std::string, std::string> digitsByKey = [] {
    std::map<std::string, std::string> m;
    for (char d : std::string("0123456789ABCDEF")) m[DisplayNameKey(std::string(1, d))] += d;
    return m;
  }();
  const std::string key = DisplayNameKey(normalized);
  std::vector<std::string> found;
  std::string id;
  // Splits the key into digits' keys in every way it can be split (keys may share a start).
  std::function<void(size_t)> walk = [&](size_t at) {
    if (found.size() >= 16) return;
    if (at == key.size()) {
      if (id.size() == kIdDigits) found.push_back(id);
      return;
    }
    if (id.size() >= kIdDigits) return;
    for (auto& [k, digits] : digitsByKey) {
      if (key.compare(at, k.size(), k) != 0) continue;
      for (char d : digits) {
        id.push_back(d);
        walk(at + k.size());
        id.pop_back();
      }
    }
  };
  walk(0);
  return found;
}

}  // namespace srv
