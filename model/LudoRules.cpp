/*
 * Picks the best score and works out what an arrival does to the pawns listed before it, answering
 * in list indices.
 */
#include "model/LudoRules.h"

namespace ludo {

int BestScore(std::span<const int> scores) {
  int best = -1;
  // Scores {0, 500, 500} give 1, as a tie keeps the earlier index.
  for (size_t i = 0; i < scores.size(); ++i)
    if (best < 0 || scores[i] > scores[size_t(best)]) best = int(i);
  return best;
}

Arrival ResolveArrival(std::span<const Occupant> list, int self, bool isProtected, bool canMakeJoint) {
  Arrival out;
  if (self < 0 || self >= int(list.size())) return out;
  const Occupant& me = list[size_t(self)];
  if (isProtected) {
    out.split = me.partner >= 0;
    return out;
  }
  // Marks captured pawns and their partners, so a captured pair is listed once, by the member
  // examined first, and no longer counts below.
  std::vector<bool> gone(list.size(), false);
  bool inJoint = me.partner >= 0;
  for (int i = self - 1; i >= 0; --i) {
    if (gone[size_t(i)] || i == me.partner) continue;
    const Occupant& o = list[size_t(i)];
    if (o.owner == me.owner) {
      // A pawn already in a joint is never taken into a second one.
      if (canMakeJoint && !inJoint && o.partner < 0) {
        out.jointWith = i;
        inJoint = true;
      }
      continue;
    }
    // Without joints, two pawns of one colour protect each other: the count is 2 and neither is
    // captured.
    int sameColour = 0;
    for (size_t j = 0; j < list.size(); ++j)
      if (!gone[j] && list[j].owner == o.owner) ++sameColour;
    if (sameColour == 1 || canMakeJoint) {
      out.captured.push_back(i);
      gone[size_t(i)] = true;
      if (o.partner >= 0 && o.partner < int(list.size())) gone[size_t(o.partner)] = true;
    }
  }
  return out;
}

}  // namespace ludo
