#include "platform/monetization/simulated_ad_network.h"

#include <utility>

#include <algorithm>
#include <cmath>

#include "common/core/fields.h"

namespace plat {

namespace {

using nlohmann::json;

// NaN marks a number that could not be read and selects the fallback; others are clamped, so a
// fillRate of 1.7 becomes 1.
double Number(const json& j, const char* key, double fallback, double lo, double hi) {
  double v = msg::RealField(j, key, std::nan(""));  // a read number is never NaN
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

}  // namespace

std::optional<AdOutcome> ParseAdOutcome(const std::string& name) {
  if (name == "Completed") return AdOutcome::Completed;
  if (name == "ClosedEarly") return AdOutcome::ClosedEarly;
  if (name == "ShowFailed") return AdOutcome::ShowFailed;
  return std::nullopt;
}

SimulatedAdSettings SimulatedAdSettings::FromJson(const std::string& kind, const json& j) {
  SimulatedAdSettings s;
  s.name = kind;
  // The defaults of the kind are set first so that values in j can replace them. An unknown kind
  // keeps the defaults of the struct.
  if (kind == "video") {
    s.notices = RewardNotices::CloseWithResult;
    s.loadDelaySeconds = 1.5;
  } else if (kind == "mediation") {
    s.notices = RewardNotices::CloseThenReward;
    s.loadDelaySeconds = 2.0;
  }
  if (!j.is_object()) return s;
  s.initDelaySeconds = Number(j, "initDelaySeconds", s.initDelaySeconds, 0, 600);
  s.loadDelaySeconds = Number(j, "loadDelaySeconds", s.loadDelaySeconds, 0, 600);
  s.fillRate = Number(j, "fillRate", s.fillRate, 0, 1);
  s.noFillCode = int(Number(j, "noFillCode", s.noFillCode, -100000, 100000));
  s.interstitialSeconds = Number(j, "interstitialSeconds", s.interstitialSeconds, 0, 120);
  s.videoSeconds = Number(j, "videoSeconds", s.videoSeconds, 0, 120);
  s.rewardDelaySeconds = Number(j, "rewardDelaySeconds", s.rewardDelaySeconds, 0, 10);
  // The upper bound is below 2^53, so a double holds each whole seed in the range exactly.
  s.seed = uint64_t(Number(j, "seed", double(s.seed), 0, 1e15));
  if (j.contains("notices") && j.at("notices").is_string()) {
    auto n = j.at("notices").get<std::string>();
    // A text that matches none of the three leaves the order chosen by the kind.
    if (n == "RewardThenClose") s.notices = RewardNotices::RewardThenClose;
    if (n == "CloseWithResult") s.notices = RewardNotices::CloseWithResult;
    if (n == "CloseThenReward") s.notices = RewardNotices::CloseThenReward;
  }
  if (j.contains("loads") && j.at("loads").is_array())
    for (const auto& l : j.at("loads"))
      if (l.is_boolean()) s.loads.push_back(l.get<bool>());
  if (j.contains("shows") && j.at("shows").is_array())
    for (const auto& o : j.at("shows"))
      if (o.is_string())
        if (auto outcome = ParseAdOutcome(o.get<std::string>())) s.shows.push_back(*outcome);
  return s;
}

SimulatedAdNetwork::SimulatedAdNetwork(eng::Device& device, SimulatedAdSettings settings)
    : device_(device), settings_(std::move(settings)), due_(device), server_(device), random_(settings_.seed) {}

void SimulatedAdNetwork::Initialize(const svc::AdNetworkConfig& config) {
  // A repeated call, during the start or after it, does nothing, so Initialized is reported once.
  if (initialized_ || starting_) return;
  starting_ = true;
  std::string description = "{\"network\":\"" + settings_.name + "\",\"app\":\"" + config.appId + "\",\"test\":" +
                            (config.testMode ? "true" : "false") + "}";
  due_.After(settings_.initDelaySeconds, [this, description] {
    starting_ = false;
    initialized_ = true;
    if (listener_.Initialized) listener_.Initialized(description);
  });
}

void SimulatedAdNetwork::Load(svc::AdFormat format) {
  // Banners must leave here, because slot() maps every format other than Interstitial to the
  // rewarded slot.
  if (format == svc::AdFormat::Banner) return;
  auto& s = slot(format);
  // Before the start a load is answered with LoadFailed on a later frame; while an ad is loading
  // or ready the request is dropped without a notice.
  if (!initialized_ || s.ready || s.loading) {
    if (!initialized_)
      due_.After(0, [this, format] {
        if (listener_.LoadFailed) listener_.LoadFailed(format, "the network has not started");
      });
    return;
  }
  ++loadRequests_;
  loadLog_.push_back({format, device_.realTimeAsDouble()});
  s.loading = true;
  // The result is fixed when the load is requested, so scripted results are used in the order of
  // the requests.
  bool fills;
  if (!settings_.loads.empty()) {
    fills = settings_.loads.front();
    settings_.loads.pop_front();
  } else {
    // At a rate of 1 the load fills whatever the draw gives, yet a number is still drawn and the
    // random sequence moves on.
    fills = random_.Range(0.f, 1.f) < float(settings_.fillRate) || settings_.fillRate >= 1.0;
  }
  due_.After(settings_.loadDelaySeconds, [this, format, fills] {
    auto& s = slot(format);
    // The slot is updated before the notice, so the listener may call Show from Loaded or Load
    // again from LoadFailed.
    s.loading = false;
    s.ready = fills;
    if (fills) {
      if (listener_.Loaded) listener_.Loaded(format);
    } else if (listener_.LoadFailed) {
      listener_.LoadFailed(format, "No fill (code " + std::to_string(settings_.noFillCode) + ")");
    }
  });
}

bool SimulatedAdNetwork::IsReady(svc::AdFormat format) const {
  return format != svc::AdFormat::Banner && initialized_ && !showing_ && slot(format).ready;
}

bool SimulatedAdNetwork::Show(svc::AdFormat format) {
  if (!IsReady(format)) return false;
  slot(format).ready = false;  // an ad is shown once
  showing_ = true;
  ++shows_;
  std::optional<AdOutcome> scripted;
  if (!settings_.shows.empty()) {
    scripted = settings_.shows.front();
    settings_.shows.pop_front();
  }
  if (scripted == AdOutcome::ShowFailed) {
    due_.After(0, [this, format] {
      showing_ = false;
      if (listener_.DisplayFailed) listener_.DisplayFailed(format, "the ad could not be shown");
    });
    return true;
  }
  const double seconds = format == svc::AdFormat::Rewarded ? settings_.videoSeconds : settings_.interstitialSeconds;
  view_.clear();
  if (format == svc::AdFormat::Rewarded && server_.connected())
    server_.request("serve", {{"accountId", account_}, {"network", settings_.name}}, [this](json reply) {
      if (showing_ && reply.is_object() && reply.value("ok", false) == true && reply.contains("viewId") && reply.at("viewId").is_string())
        view_ = reply.at("viewId").get<std::string>();
    });
  due_.After(0, [this, format] {
    if (listener_.Displayed) listener_.Displayed(format);
  });
  if (scripted || !overlay_) {
    auto outcome = scripted.value_or(AdOutcome::Completed);
    // A scripted close early comes halfway through the video.
    double at = outcome == AdOutcome::Completed ? seconds : seconds / 2;
    due_.After(at, [this, format, outcome] { ended(format, outcome); });
    return true;
  }
  overlay_(format, settings_.name, seconds, [this, format](bool watched) {
    if (!showing_) return;  // an overlay closes once
    due_.After(0, [this, format, watched] { ended(format, watched ? AdOutcome::Completed : AdOutcome::ClosedEarly); });
  });
  return true;
}

void SimulatedAdNetwork::ended(svc::AdFormat format, AdOutcome outcome) {
  if (!showing_) return;
  showing_ = false;
  // A video watched to its end is paid by the game's server, which the network tells first.
  if (format == svc::AdFormat::Rewarded && outcome == AdOutcome::Completed && !view_.empty()) {
    std::string view = std::exchange(view_, std::string());
    server_.request("rewarded", {{"viewId", view}}, [this, format, outcome](json) { notify(format, outcome); });
    return;
  }
  notify(format, outcome);
}

void SimulatedAdNetwork::notify(svc::AdFormat format, AdOutcome outcome) {
  const bool earned = format == svc::AdFormat::Rewarded && outcome == AdOutcome::Completed;
  const auto result = outcome == AdOutcome::Completed ? svc::ShowResult::Finished : svc::ShowResult::Skipped;
  auto reward = [this] {
    if (listener_.Rewarded) listener_.Rewarded(1, "coins");
  };
  auto close = [this, format, result] {
    if (listener_.Closed) listener_.Closed(format, result);
  };
  switch (settings_.notices) {
    case RewardNotices::RewardThenClose:
      if (earned) reward();
      close();
      break;
    case RewardNotices::CloseWithResult:
      close();
      break;
    case RewardNotices::CloseThenReward:
      close();
      if (earned) due_.After(settings_.rewardDelaySeconds, reward);
      break;
  }
}

void SimulatedAdNetwork::ScriptLoads(std::initializer_list<bool> loads) {
  settings_.loads.insert(settings_.loads.end(), loads.begin(), loads.end());
}

void SimulatedAdNetwork::ScriptShows(std::initializer_list<AdOutcome> shows) {
  settings_.shows.insert(settings_.shows.end(), shows.begin(), shows.end());
}

}  // namespace plat
