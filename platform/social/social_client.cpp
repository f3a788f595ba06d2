/*
 * Turns the game's social calls into requests on one link and picture fetches on another, and
 * hands each answer back as a result struct. Both links are polled by a device pump registered in
 * the constructor; cancelled dialogs and refused logins need no request and are posted to the
 * device instead. Init has to succeed before a login is accepted, and it also restores a token
 * stored by an earlier run. That token is the session sent with graph, share and app-request
 * calls.
 */
#include "platform/social/social_client.h"

#include "common/core/fields.h"

#include <chrono>

namespace plat {

using net::json;

namespace {

std::vector<std::string> texts(const json& m, const char* field) { return msg::TextsField(m, field); }
std::string text(const json& m, const char* field) { return msg::TextField(m, field); }

// Only a literal true counts: a missing field, the string "true" or the number 1 is a failure.
bool ok(const json& reply) { return reply.is_object() && reply.contains("ok") && reply.at("ok") == true; }

// Prefers the error's message and falls back to its code, so {"error":{"code":"X"}} gives "X". A
// reply with no error object gives the fixed text.
std::string errorText(const json& reply) {
  if (reply.is_object() && reply.contains("error") && reply.at("error").is_object()) {
    const json& e = reply.at("error");
    std::string m = text(e, "message");
    return m.empty() ? text(e, "code") : m;
  }
  return "unknown error";
}

// The answer without the transport's bookkeeping, as the network would send it.
json answer(const json& reply) {
  // A reply that is not an object becomes {}, so callers can erase fields and dump it without
  // checking.
  json out = reply.is_object() ? reply : json::object();
  out.erase("ok");
  out.erase("re");
  return out;
}

// An empty token text or user id, or an expiry that is not an integer, gives no token at all. The
// permission lists are not checked.
std::optional<svc::AccessToken> tokenFrom(const json& j, const char* tokenField) {
  if (!j.is_object() || text(j, tokenField).empty() || text(j, "userId").empty() || !j.contains("expires") ||
      !j.at("expires").is_number_integer())
    return std::nullopt;
  return svc::AccessToken{text(j, tokenField), text(j, "userId"), texts(j, "permissions"), texts(j, "declinedPermissions"),
                          j.at("expires").get<int64_t>()};
}

}  // namespace

SocialClient::SocialClient(eng::Device& device, std::unique_ptr<net::RequestLink> requests,
                           std::unique_ptr<net::FetchLink> pictures, SocialClientOptions options)
    : device_(device), requests_(std::move(requests)), pictures_(std::move(pictures)), options_(std::move(options)) {
  // The second callback tells the device when the pump is next due: at once while either link has
  // work, otherwise not at all. A link that was not given counts as idle.
  pumpId_ = device_.AddPump([this] { pump(); }, [this] {
    bool idle = (!requests_ || requests_->idle()) && (!pictures_ || pictures_->idle());
    return idle ? eng::Device::kNothingDue : eng::Device::kDueNow;
  });
}

// Completions already posted to the device hold only a weak reference to this flag, so they do
// nothing once the client is gone. The pump must go too, because it captures `this`.
SocialClient::~SocialClient() {
  *alive_ = false;
  device_.RemovePump(pumpId_);
}

void SocialClient::pump() {
  if (requests_) requests_->poll();
  if (pictures_) pictures_->poll();
}

int64_t SocialClient::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An expired token gives an empty session, just like no token.
std::string SocialClient::session() const { return IsLoggedIn() ? token_->tokenString : std::string(); }

// The expiry second itself is already too late: a token expiring at 1000 is good at 999 and not at
// 1000.
bool SocialClient::IsLoggedIn() const { return token_ && token_->expirationTime > now(); }

std::optional<svc::AccessToken> SocialClient::CurrentAccessToken() const {
  if (!IsLoggedIn()) return std::nullopt;
  return token_;
}

// The one place that changes the token, so memory and the device store stay in step. The field
// names written here must match those tokenFrom reads, or Init could not restore the token.
void SocialClient::keepToken(const std::optional<svc::AccessToken>& token) {
  token_ = token;
  auto& store = device_.store();
  if (token) {
    json j = {{"accessToken", token->tokenString}, {"userId", token->userId}, {"permissions", token->permissions},
              {"declinedPermissions", token->declinedPermissions}, {"expires", token->expirationTime}};
    store.SetString(options_.tokenKey, j.dump());
  } else {
    store.DeleteKey(options_.tokenKey);
  }
  store.Save();
}

void SocialClient::Init(std::function<void()> onInit, std::function<void(bool)> onHideGame) {
  // Replaced on every call, so a later Init without this callback removes the earlier one.
  onHideGame_ = std::move(onHideGame);
  if (initialized_) {
    // Already started: the completion still comes on the frame loop.
    device_.Post([alive = std::weak_ptr<bool>(alive_), onInit = std::move(onInit)] {
      auto a = alive.lock();
      if (a && *a && onInit) onInit();
    });
    return;
  }
  initWaiting_.push_back(std::move(onInit));
  if (initWaiting_.size() > 1) return;  // started already; this one waits for the same answer
  // A token kept from an earlier run is used only when the network still accepts it.
  std::optional<svc::AccessToken> kept;
  if (device_.store().HasKey(options_.tokenKey)) {
    // Parsed with exceptions off: damaged text gives a discarded value, which tokenFrom turns into
    // no token.
    json j = json::parse(device_.store().GetString(options_.tokenKey), nullptr, false);
    kept = tokenFrom(j, "accessToken");
  }
  requests_->request("init", json::object(), kept ? kept->tokenString : std::string(), [this, kept](json reply) {
    // On failure the stored token is left alone and the waiting callers still run; a later Init
    // then sends a new request.
    initialized_ = ok(reply);
    if (initialized_ && kept) {
      auto confirmed = reply.contains("token") ? tokenFrom(reply.at("token"), "accessToken") : std::nullopt;
      // The confirmed token takes its declined permissions from the stored copy, not from this
      // reply.
      if (confirmed) confirmed->declinedPermissions = kept->declinedPermissions;
      // An accepted init without a usable token in its reply clears the kept one, in memory and in
      // the store.
      keepToken(confirmed);
    }
    // Taken out before the calls, so a completion that calls Init again after a failure starts a
    // fresh list instead of changing the one being walked.
    auto waiting = std::move(initWaiting_);
    initWaiting_.clear();
    for (auto& f : waiting)
      if (f) f();
  });
}

// On false the game has already been shown again, so the caller must not call closeDialog. On true
// the caller owes that call when its reply arrives.
bool SocialClient::openDialog(const std::string& name) {
  if (onHideGame_) onHideGame_(false);
  bool go = options_.confirm ? options_.confirm(name) : true;
  if (!go) closeDialog();
  return go;
}

void SocialClient::closeDialog() {
  if (onHideGame_) onHideGame_(true);
}

void SocialClient::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                            std::function<void(const svc::SocialLoginResult&)> done) {
  // Defers the completion to the device's frame loop, so `done` does not run inside the login
  // call.
  auto post = [this](std::function<void()> f) {
    device_.Post([alive = std::weak_ptr<bool>(alive_), f = std::move(f)] {
      if (auto a = alive.lock(); a && *a) f();
    });
  };
  if (!initialized_) {
    post([done] { done(svc::SocialLoginResult{false, "the social network is not initialized", std::nullopt, "{}"}); });
    return;
  }
  if (!openDialog("login")) {
    post([done] { done(svc::SocialLoginResult{true, {}, std::nullopt, R"({"cancelled":true})"}); });
    return;
  }
  json body = {{"permissions", permissions}};
  if (!options_.loginAccount.empty()) body["account"] = options_.loginAccount;
  if (!options_.loginPassword.empty()) body["password"] = options_.loginPassword;
  requests_->request("login", body, {}, [this, done](json reply) {
    closeDialog();
    svc::SocialLoginResult r;
    json raw = answer(reply);
    if (ok(reply)) {
      // The token fields sit at the top level of a login reply, while init nests them under
      // "token". Success without a usable token is reported as an error.
      r.accessToken = tokenFrom(reply, "accessToken");
      if (!r.accessToken) r.error = "the network's answer has no access token";
    } else {
      r.error = errorText(reply);
    }
    raw.erase("accessToken");  // the raw text may end up in a log; the token must not
    r.rawResult = raw.dump();
    // Stored before `done` runs, so the completion can already read the new token from the client.
    if (r.accessToken) keepToken(r.accessToken);
    if (done) done(r);
  });
}

void SocialClient::LogOut() {
  // Sent before keepToken clears the token it needs. It uses the token itself rather than
  // session(), so an expired one is sent too, and the local logout does not wait for an answer.
  if (token_) requests_->request("logout", json::object(), token_->tokenString, {});
  keepToken(std::nullopt);
}

void SocialClient::GraphQuery(const std::string& query, std::function<void(const svc::GraphResult&)> done) {
  requests_->request("graph", {{"query", query}}, session(), [done](json reply) {
    svc::GraphResult r;
    json raw = answer(reply);
    // The raw text is filled in for failures as well; the dictionary is set only on success.
    r.rawResult = raw.dump();
    if (ok(reply))
      r.resultDictionary = raw;
    else
      r.error = errorText(reply);
    if (done) done(r);
  });
}

void SocialClient::ShareLink(const std::string& contentUrl, const std::string& contentTitle,
                             const std::string& contentDescription, const std::string& photoUrl,
                             std::function<void(const svc::ShareResult&)> done) {
  if (!openDialog("share")) {
    device_.Post([alive = std::weak_ptr<bool>(alive_), done] {
      if (auto a = alive.lock(); a && *a && done) done(svc::ShareResult{true, {}, {}, R"({"cancelled":true})"});
    });
    return;
  }
  json body = {{"url", contentUrl}, {"title", contentTitle}, {"description", contentDescription}, {"picture", photoUrl}};
  requests_->request("shareLink", body, session(), [this, done](json reply) {
    closeDialog();
    svc::ShareResult r;
    json raw = answer(reply);
    r.rawResult = raw.dump();
    if (ok(reply))
      r.postId = text(raw, "postId");
    else
      r.error = errorText(reply);
    if (done) done(r);
  });
}

void SocialClient::AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& title,
                              std::function<void(const svc::AppRequestResult&)> done) {
  if (!openDialog("appRequest")) {
    device_.Post([alive = std::weak_ptr<bool>(alive_), done] {
      if (auto a = alive.lock(); a && *a && done) done(svc::AppRequestResult{true, {}, {}, {}, R"({"cancelled":true})"});
    });
    return;
  }
  json body = {{"message", message}, {"to", to}, {"title", title}};
  requests_->request("appRequest", body, session(), [this, done](json reply) {
    closeDialog();
    svc::AppRequestResult r;
    json raw = answer(reply);
    r.rawResult = raw.dump();
    if (ok(reply)) {
      r.requestId = text(raw, "request");
      r.to = texts(raw, "to");
    } else {
      r.error = errorText(reply);
    }
    if (done) done(r);
  });
}

void SocialClient::DownloadPicture(const std::string& url, std::function<void(eng::PicturePtr, const std::string&)> done) {
  // The completion gets either a picture or an error text, and bytes that came with an error are
  // not decoded.
  pictures_->fetch(url, [url, done](std::vector<uint8_t> bytes, std::string error) {
    if (!done) return;
    if (!error.empty()) return done(nullptr, error);
    auto pic = eng::DecodePNG(bytes.data(), bytes.size(), url);
    if (!pic) return done(nullptr, "not a PNG picture");
    done(pic, {});
  });
}

}  // namespace plat
