#include "match/FairDice.h"

#include "session/Fairness.h"

void FairDice::Reveal(const std::string& payload) {
  auto cut = payload.find(';');
  serverSeed = payload.substr(0, cut);
  clientSeeds = cut == std::string::npos ? std::string() : payload.substr(cut + 1);
  auto seed = session::fair::FromHex(serverSeed);
  check = Check::Failed;
  if (!seed || seed->size() != 32) {
    failure = "the revealed seed is not 32 bytes of hex";
    return;
  }
  if (session::fair::Commitment(*seed) != commitment) {
    failure = "the seed does not match the commitment";
    return;
  }
  // This device's own seed must be among those the rolls were drawn with.
  if (!clientSeed.empty() && ("," + clientSeeds + ",").find("," + clientSeed + ",") == std::string::npos) {
    failure = "this device's seed is missing";
    return;
  }
  for (size_t k = 0; k < rolls.size(); ++k)
    if (session::fair::Roll(*seed, room, k, clientSeeds) != rolls[k]) {
      failure = "roll " + std::to_string(k) + " does not follow from the seed";
      return;
    }
  check = Check::Verified;
}

std::string FairDice::Summary() const {
  auto shortHex = [](const std::string& h) { return h.size() > 16 ? h.substr(0, 16) + "..." : h; };
  std::string text = "Fair dice\nCommitment: " + shortHex(commitment);
  if (!serverSeed.empty()) text += "\nSeed: " + shortHex(serverSeed);
  switch (check) {
    case Check::Pending: text += "\nThe seed is revealed at the end"; break;
    case Check::Verified: text += "\n" + std::to_string(rolls.size()) + " rolls verified"; break;
    case Check::Failed: text += "\nNot verified: " + failure; break;
  }
  return text;
}
