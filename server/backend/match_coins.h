// What a refereed match asks of the coins: every member's bid into escrow when the match begins,
// the prizes (and the match statistics) from the referee's places when it ends, and every bid
// back when the match never began or could not be finished. The referee decides; the backend
// keeps the ledger. Each call is one transaction, and calling it again for the same match
// changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace srv {

struct MatchStakes {
  std::string match;  // the match's ID: unique over all matches (room name and commitment)
  std::string kind;   // "TwoPlayer", "FourPlayer" or "Private": which statistics the match counts in
  int64_t bid = 0;    // what every human member pays (bots pay nothing)
  std::vector<std::string> accounts;  // the human members, in seat order
};

struct MatchPayout {
  std::string account;
  int64_t amount = 0;  // the prize paid to the account (> 0)
};

struct MatchResult {
  std::string match;
  std::string kind;
  // The human members in the order the referee placed them (first place first); a member who
  // left a begun match is among them at the place the match gave it.
  std::vector<std::string> places;
  std::vector<std::string> left;       // the members who left the begun match (their bids stay)
  std::vector<MatchPayout> payouts;    // from the referee's places and the prize rules
  // A bot took the first place: the first of `places` then came second or later, and nobody's
  // win is counted.
  bool botWon = false;
};

// The outcome of taking the bids: all were taken, or none was and `short_` names the accounts
// that cannot pay.
struct StakesTaken {
  bool taken = false;
  std::vector<std::string> short_;
};

}  // namespace srv

// BackendCore offers, thread safe, from any lane of the rooms service:
//   StakesTaken takeMatchBids(const MatchStakes&);
//   void settleMatch(const MatchResult&);
//   void refundMatch(const std::string& match);
//   void saveMatchRecord(const std::string& room, const std::string& match,
//                        const std::vector<std::string>& accounts, const json& record);
// and `GET /matches/<room>` gives the latest record of that room to its accounts.
