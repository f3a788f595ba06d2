// svc::ISocial over a request link to the social network core and a fetch link for pictures.
// The client polls both links from a device pump, so every completion runs on that device's
// frame loop. A desktop has no social network screens: login, share and app-request "dialogs"
// are answered by `confirm` (true goes ahead, false is the player cancelling).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/transport/link.h"
#include "services/engine.h"
#include "services/social.h"

namespace plat {

struct SocialClientOptions {
  std::string loginAccount;   // the network account to log in as; empty: the network's first one
  std::string loginPassword;  // for accounts that have one
  // Answers "login", "share" and "appRequest"; empty: always goes ahead.
  std::function<bool(const std::string& dialog)> confirm;
  std::string tokenKey = "SocialAccessToken";  // where the device store keeps the token
  std::function<int64_t()> now;                // seconds since the epoch; the system clock when empty
};

class SocialClient : public svc::ISocial {
 public:
  // The device must outlive the client.
  SocialClient(eng::Device& device, std::unique_ptr<net::RequestLink> requests, std::unique_ptr<net::FetchLink> pictures,
               SocialClientOptions options = {});
  ~SocialClient() override;
  SocialClient(const SocialClient&) = delete;
  SocialClient& operator=(const SocialClient&) = delete;

  void Init(std::function<void()> onInit, std::function<void(bool isGameShown)> onHideGame = {}) override;
  bool IsInitialized() const override { return initialized_; }
  void ActivateApp() override { ++activations_; }
  int activations() const { return activations_; }

  bool IsLoggedIn() const override;
  void SetLoginCredentials(const std::string& account, const std::string& password) override {
    options_.loginAccount = account;
    options_.loginPassword = password;
  }
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                std::function<void(const svc::SocialLoginResult&)> done) override;
  std::optional<svc::AccessToken> CurrentAccessToken() const override;
  void LogOut() override;

  void GraphQuery(const std::string& query, std::function<void(const svc::GraphResult&)> done) override;
  void ShareLink(const std::string& contentUrl, const std::string& contentTitle, const std::string& contentDescription,
                 const std::string& photoUrl, std::function<void(const svc::ShareResult&)> done) override;
  void AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& title,
                  std::function<void(const svc::AppRequestResult&)> done) override;
  void DownloadPicture(const std::string& url, std::function<void(eng::PicturePtr, const std::string& error)> done) override;

  SocialClientOptions& options() { return options_; }

 private:
  void pump();
  int64_t now() const;
  std::string session() const;
  // Shows a network "dialog": false when the player cancelled it (the game is shown again).
  bool openDialog(const std::string& name);
  void closeDialog();
  void keepToken(const std::optional<svc::AccessToken>& token);

  eng::Device& device_;
  std::unique_ptr<net::RequestLink> requests_;
  std::unique_ptr<net::FetchLink> pictures_;
  SocialClientOptions options_;
  uint64_t pumpId_ = 0;
  bool initialized_ = false;
  std::vector<std::function<void()>> initWaiting_;  // completions of Init() calls in flight
  int activations_ = 0;
  std::function<void(bool)> onHideGame_;
  std::optional<svc::AccessToken> token_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // completions check it
};

}  // namespace plat
