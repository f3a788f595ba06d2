// parvani-verify FILE: checks a refereed match's record (as GET /matches/<room> gives it): the
// revealed seed against the commitment, every roll against the dice's formula, and the match
// replayed from its steps against its places. Prints "fair", or the first mismatch and exits 1.
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "server/referee/record_check.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::cerr << "Usage: parvani-verify FILE\n"
                 "Checks a match record: the seed against the commitment, every roll against the\n"
                 "formula of the fair dice, and the places against the match replayed from its steps.\n";
    return argc == 2 ? 0 : 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto record = nlohmann::json::parse(text.str(), nullptr, false);
  if (record.is_discarded()) {
    std::cout << "not fair: the file is not JSON\n";
    return 1;
  }
  auto check = srv::CheckMatchRecord(record);
  if (!check.fair) {
    std::cout << "not fair: " << check.mismatch << "\n";
    return 1;
  }
  std::cout << "fair\n";
  return 0;
}
