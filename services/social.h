// The social network SDK: start-up, login with read permissions, the current access token,
// graph queries, link shares, app requests and picture download. Every completion runs on the
// device's frame loop, never inside the call that started it.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/engine.h"

namespace svc {

struct AccessToken {
  std::string tokenString;
  std::string userId;
  std::vector<std::string> permissions;          // granted
  std::vector<std::string> declinedPermissions;  // asked for but not granted
  int64_t expirationTime = 0;                    // seconds since the epoch
};

struct SocialLoginResult {
  bool cancelled = false;
  std::string error;  // empty on success
  std::optional<AccessToken> accessToken;  // set on success
  std::string rawResult;
};

struct GraphResult {
  std::string error;      // empty on success
  std::string rawResult;  // the answer as JSON text
  nlohmann::json resultDictionary = nlohmann::json::object();  // the answer, parsed
};

struct ShareResult {
  bool cancelled = false;
  std::string error;
  std::string postId;  // empty: the network gave no post identifier
  std::string rawResult;
};

struct AppRequestResult {
  bool cancelled = false;
  std::string error;
  std::string requestId;
  std::vector<std::string> to;
  std::string rawResult;
};

class ISocial {
 public:
  virtual ~ISocial() = default;

  // Starts the library; `onInit` follows (check IsInitialized() there). `onHideGame(false)` is
  // called when the network's screens cover the game and `onHideGame(true)` when they go.
  virtual void Init(std::function<void()> onInit, std::function<void(bool isGameShown)> onHideGame = {}) = 0;
  virtual bool IsInitialized() const = 0;
  // Reports that the app came to the front (for the network's statistics).
  virtual void ActivateApp() = 0;

  virtual bool IsLoggedIn() const = 0;
  // The account and password the next login uses, where the game asks for them itself (a
  // desktop has no network screens); a phone's network screens ask the player instead.
  virtual void SetLoginCredentials(const std::string& /*account*/, const std::string& /*password*/) {}
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        std::function<void(const SocialLoginResult&)> done) = 0;
  // The token of the logged-in user; kept on the device across restarts until it expires or
  // the user logs out.
  virtual std::optional<AccessToken> CurrentAccessToken() const = 0;
  virtual void LogOut() = 0;

  // A graph query (GET) such as "me?fields=name".
  virtual void GraphQuery(const std::string& query, std::function<void(const GraphResult&)> done) = 0;

  virtual void ShareLink(const std::string& contentUrl, const std::string& contentTitle,
                         const std::string& contentDescription, const std::string& photoUrl,
                         std::function<void(const ShareResult&)> done) = 0;

  virtual void AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& title,
                          std::function<void(const AppRequestResult&)> done) = 0;

  // Downloads a picture by address (profile pictures from graph answers).
  virtual void DownloadPicture(const std::string& url, std::function<void(eng::PicturePtr, const std::string& error)> done) = 0;
};

}  // namespace svc
