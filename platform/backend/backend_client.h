// svc::IBackend over a request link to the backend core (in-process or network). The client
// polls its link from a device pump, so every callback runs on that device's frame loop. It keeps
// the session of its last successful login and sends it with every call.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/transport/link.h"
#include "services/backend.h"
#include "services/engine.h"

namespace plat {

class BackendClient : public svc::IBackend {
 public:
  // The device must outlive the client.
  BackendClient(eng::Device& device, std::unique_ptr<net::RequestLink> link);
  ~BackendClient() override;
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  void SetTitleId(const std::string& titleId) override { titleId_ = titleId; }
  const std::string& TitleId() const override { return titleId_; }
  bool IsLoggedIn() const override { return !session_.empty(); }

  void LoginWithCustomID(const svc::LoginWithCustomIDRequest& request, svc::BackendSuccess<svc::LoginResult> onSuccess,
                         svc::BackendFailure onError) override;
  void LoginWithSocial(const svc::LoginWithSocialRequest& request, svc::BackendSuccess<svc::LoginResult> onSuccess,
                       svc::BackendFailure onError) override;
  void LinkSocialAccount(const svc::LinkSocialAccountRequest& request, svc::BackendSuccess<svc::EmptyResult> onSuccess,
                         svc::BackendFailure onError) override;
  void GetUserData(const svc::GetUserDataRequest& request, svc::BackendSuccess<svc::GetUserDataResult> onSuccess,
                   svc::BackendFailure onError) override;
  void GetUserDataByDisplayName(const svc::GetUserDataByDisplayNameRequest& request,
                                svc::BackendSuccess<svc::GetUserDataResult> onSuccess, svc::BackendFailure onError) override;
  void UpdateUserData(const svc::UpdateUserDataRequest& request, svc::BackendSuccess<svc::UpdateUserDataResult> onSuccess,
                      svc::BackendFailure onError) override;
  void UpdateDisplayName(const svc::UpdateDisplayNameRequest& request, svc::BackendSuccess<svc::DisplayNameResult> onSuccess,
                         svc::BackendFailure onError) override;
  void GetDisplayName(const svc::GetDisplayNameRequest& request, svc::BackendSuccess<svc::DisplayNameResult> onSuccess,
                      svc::BackendFailure onError) override;
  void GetFriendsList(const svc::GetFriendsListRequest& request, svc::BackendSuccess<svc::GetFriendsListResult> onSuccess,
                      svc::BackendFailure onError) override;
  void AddFriend(const svc::AddFriendRequest& request, svc::BackendSuccess<svc::AddFriendResult> onSuccess,
                 svc::BackendFailure onError) override;
  void RemoveFriend(const svc::RemoveFriendRequest& request, svc::BackendSuccess<svc::EmptyResult> onSuccess,
                    svc::BackendFailure onError) override;
  void GetServiceToken(const svc::GetServiceTokenRequest& request, svc::BackendSuccess<svc::ServiceTokenResult> onSuccess,
                       svc::BackendFailure onError) override;
  void GetServerTime(const svc::GetServerTimeRequest& request, svc::BackendSuccess<svc::ServerTimeResult> onSuccess,
                     svc::BackendFailure onError) override;
  void GetLedger(const svc::GetLedgerRequest& request, svc::BackendSuccess<svc::LedgerResult> onSuccess,
                 svc::BackendFailure onError) override;
  void GetMatchRecord(const svc::GetMatchRecordRequest& request, svc::BackendSuccess<svc::MatchRecordResult> onSuccess,
                      svc::BackendFailure onError) override;
  void GetMatchHistory(const svc::GetMatchHistoryRequest& request, svc::BackendSuccess<svc::MatchHistoryResult> onSuccess,
                       svc::BackendFailure onError) override;
  void GetDiceStats(svc::BackendSuccess<svc::DiceStatsResult> onSuccess, svc::BackendFailure onError) override;
  void Economy(const svc::EconomyRequest& request, svc::BackendSuccess<svc::EconomyResult> onSuccess,
               svc::BackendFailure onError) override;

 private:
  // Reads a success reply into a result; nothing when the reply has the wrong shape.
  template <class T>
  using Reader = std::optional<T> (*)(const net::json& reply);

  template <class T>
  void call(const std::string& op, net::json body, Reader<T> read, svc::BackendSuccess<T> onSuccess,
            svc::BackendFailure onError);
  void login(const std::string& op, net::json body, svc::BackendSuccess<svc::LoginResult> onSuccess,
             svc::BackendFailure onError);

  eng::Device& device_;
  std::unique_ptr<net::RequestLink> link_;
  uint64_t pumpId_ = 0;
  std::string titleId_;
  std::string session_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // login replies check it
};

}  // namespace plat
