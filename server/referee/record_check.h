// Checks a refereed match's record as anyone could: the revealed seed against the commitment,
// every roll against the formula (session/Fairness.h), and the record's steps replayed on a
// fresh match model against its rolls and its places.
#pragma once

#include <string>

#include "common/core/core.h"

namespace srv {

struct RecordCheck {
  bool fair = false;
  std::string mismatch;  // the first thing that does not hold; empty when fair
  size_t rolls = 0;      // rolls checked
};
RecordCheck CheckMatchRecord(const json& record);

}  // namespace srv
