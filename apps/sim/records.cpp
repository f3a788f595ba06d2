#include "apps/sim/records.h"

#include <filesystem>
#include <fstream>

#include "apps/sim/simulation.h"
#include "server/referee/record_check.h"
#include "services/backend.h"
#include "services/services.h"

namespace sim {

std::optional<nlohmann::json> FetchRecord(eng::Device& device, const std::string& room,
                                          const std::function<void(const std::function<bool()>&)>& wait) {
  auto record = std::make_shared<std::optional<nlohmann::json>>();
  auto answered = std::make_shared<bool>(false);
  {
    eng::DeviceScope scope(device);
    svc::GetMatchRecordRequest req;
    req.Room = room;
    svc::DeviceServices(device).backend->GetMatchRecord(
        req,
        [record, answered](const svc::MatchRecordResult& res) {
          auto parsed = nlohmann::json::parse(res.RecordJson, nullptr, false);
          if (!parsed.is_discarded()) *record = parsed;
          *answered = true;
        },
        [answered](const svc::BackendError&) { *answered = true; });
  }
  wait([answered] { return *answered; });
  return *record;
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

}  // namespace sim
