// What this device knows of a refereed match's dice: the referee's commitment, this device's
// own seed, every roll it was shown in order, and once the match is over the revealed server
// seed, with which the device checks every roll itself.
#pragma once

#include <string>
#include <vector>

struct FairDice {
  std::string room;
  std::string clientSeed;   // this device's part
  std::string commitment;   // from the referee before the first roll
  std::string serverSeed;   // hex, revealed when the match is over
  std::string clientSeeds;  // every member's, joined in seat order (with the reveal)
  std::vector<int> rolls;   // every roll shown, of every seat, in order
  enum class Check { Pending, Verified, Failed };
  Check check = Check::Pending;
  std::string failure;  // what did not match

  bool refereed() const { return !commitment.empty(); }
  // Takes the referee's reveal "server_seed_hex;client_seeds" and checks the match's dice.
  void Reveal(const std::string& payload);
  // "Fair dice" text for the finish window.
  std::string Summary() const;
};
