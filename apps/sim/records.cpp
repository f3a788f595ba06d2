#include "apps/sim/records.h"

#include <filesystem>
#include <fstream>

#include "apps/sim/simulation.h"
#include "server/referee/record_check.h"
#include "services/backend.h"
#include "session/MatchSession.h"
#include "services/services.h"

namespace sim {

namespace {

// One request of the device's backend client, as its player: its answer, or nothing when it
// failed or did not come while `wait` ran the devices.
template <class Result, class Request>
std::optional<Result> AskBackend(eng::Device& device, const Request& request,
                                 void (svc::IBackend::*op)(const Request&, svc::BackendSuccess<Result>, svc::BackendFailure),
                                 const std::function<void(const std::function<bool()>&)>& wait) {
  auto result = std::make_shared<std::optional<Result>>();
  auto answered = std::make_shared<bool>(false);
  {
    eng::DeviceScope scope(device);
    auto* backend = svc::DeviceServices(device).backend.get();
    (backend->*op)(
        request,
        [result, answered](const Result& r) {
          *result = r;
          *answered = true;
        },
        [answered](const svc::BackendError&) { *answered = true; });
  }
  wait([answered] { return *answered; });
  return *result;
}

}  // namespace

std::optional<nlohmann::json> FetchRecord(eng::Device& device, const std::string& room,
                                          const std::function<void(const std::function<bool()>&)>& wait) {
  svc::GetMatchRecordRequest req;
  req.Room = room;
  auto answer = AskBackend(device, req, &svc::IBackend::GetMatchRecord, wait);
  if (!answer) return std::nullopt;
  auto parsed = nlohmann::json::parse(answer->RecordJson, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

void TakeRecord(MatchResult& result, const std::optional<nlohmann::json>& record, const std::string& room,
                const std::string& dir) {
  if (!record) {
    result.fair = false;
    result.unfair = "no record of room " + room;
    return;
  }
  auto check = srv::CheckMatchRecord(*record);
  result.fair = check.fair;
  result.unfair = check.mismatch;
  // The referee's places must be the ones the devices showed.
  if (check.fair && result.failure.empty() && record->value("places", nlohmann::json::array()) != nlohmann::json(result.ranking)) {
    result.fair = false;
    result.unfair = "the record's places " + record->value("places", nlohmann::json::array()).dump() +
                    " are not the devices' " + nlohmann::json(result.ranking).dump();
  }
  if (dir.empty()) return;
  std::filesystem::create_directories(dir);
  // Room names are the service's (hex) or the simulation's own: safe as file names.
  std::ofstream(std::filesystem::path(dir) / (room + ".json")) << record->dump(1) << "\n";
}

void CheckLedgers(MatchResult& result, const nlohmann::json& record, int bid,
                  const std::vector<std::pair<eng::Device*, std::string>>& players,
                  const std::function<void(const std::function<bool()>&)>& wait) {
  const std::string match = record.value("match", "");
  const auto places = record.value("places", nlohmann::json::array());
  const auto prizes = session::PrizesFor(int(record.value("seats", nlohmann::json::array()).size()), bid);
  auto mismatch = [&](const std::string& what) {
    result.ledgerAgrees = false;
    if (result.ledgerMismatch.empty()) result.ledgerMismatch = what;
  };
  result.ledgerAgrees = true;
  for (auto& [device, account] : players) {
    auto ledger = AskBackend(*device, svc::GetLedgerRequest{100}, &svc::IBackend::GetLedger, wait);
    if (!ledger) {
      mismatch("no ledger for " + account);
      continue;
    }
    const auto& l = *ledger;
    int64_t sum = 0;
    for (auto& e : l.Entries) sum += e.Amount;
    if (l.Entries.size() < 100 && sum != l.Coins)
      mismatch(account + " has " + std::to_string(l.Coins) + " coins, its ledger sums to " + std::to_string(sum));
    int place = 0;
    for (size_t i = 0; i < places.size(); ++i)
      if (places[i] == account) place = int(i) + 1;
    const int64_t prize = place == 1 ? prizes.first : place == 2 ? prizes.second : 0;
    int64_t bidTaken = 0, prizePaid = 0;
    for (auto& e : l.Entries) {
      if (e.Id == "bid:" + match + ":" + account) bidTaken += e.Amount;
      else if (e.Id == "prize:" + match + ":" + account) prizePaid += e.Amount;
      else if (e.Id.find(":" + match + ":") != std::string::npos) mismatch(account + ": an entry " + e.Id + " of the match");
    }
    if (bidTaken != -int64_t(bid)) mismatch(account + ": the bid taken is " + std::to_string(-bidTaken));
    if (prizePaid != prize)
      mismatch(account + " in place " + std::to_string(place) + " got " + std::to_string(prizePaid) + ", not " + std::to_string(prize));
  }
}

}  // namespace sim
