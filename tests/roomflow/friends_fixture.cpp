#include "friends_fixture.h"

#include "online/OnlineHub.h"
#include "services/backend.h"
#include "services/chat.h"
#include "services/services.h"
#include "services/social.h"

namespace roomflow {

void FriendsFlow::MakeFriends(Dev& a, Dev& b) {
  int done = 0;
  // Each side adds the other from its own scope, so two answers are awaited.
  for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    eng::DeviceScope scope(from->d());
    svc::DeviceServices(from->d()).backend->AddFriend(
        {to->id}, [&done](const svc::AddFriendResult&) { ++done; }, [](const svc::BackendError& e) { FAIL() << e.errorName; });
  }
  ASSERT_TRUE(RunUntil([&] { return done == 2; }, 3));
}

void FriendsFlow::ConnectChat(Dev& d) {
  {
    eng::DeviceScope scope(d.d());
    d.hub()->connectToChat();
  }
  ASSERT_TRUE(RunUntil([&] { return d.hub()->chatClient && d.hub()->chatClient->CanChat(); }, 3)) << d.name;
  Run(0.5f);  // the friends list and the follows
}

void FriendsFlow::SendRaw(Dev& from, Dev& to, const std::string& text) {
  eng::DeviceScope scope(from.d());
  from.hub()->chatClient->SendPrivateMessage(to.id, text);
}

FriendsMenu* FriendsFlow::BuildFriends(Dev& d) {
  eng::DeviceScope scope(d.d());
  auto* canvas = d.d().FindPath("MenuCanvas");
  auto* entries = canvas->AddComponent<menu_scene::MenuEntries>();
  menu_scene::Menu menu{d.d(), canvas, nullptr, entries};
  menu_scene::BuildFriendsWindow(menu);
  entries_[&d] = entries;
  return canvas->GetComponent<FriendsMenu>();
}

void FriendsFlow::OpenFriends(Dev& d) {
  eng::DeviceScope scope(d.d());
  // at() throws for a device whose window was not built.
  entries_.at(&d)->Open(menu_scene::kFriendsEntry);
}

void FriendsFlow::SocialLogin(Dev& d, const std::string& account) {
  auto social = svc::DeviceServices(d.d()).social;
  bool done = false;
  std::string error;
  {
    eng::DeviceScope scope(d.d());
    d.d().store().SetString("LoggedType", "Facebook");
    social->SetLoginCredentials(account, "");
    social->Init([&] {
      social->LogInWithReadPermissions({"public_profile", "user_friends"}, [&](const svc::SocialLoginResult& r) {
        error = r.error;
        done = true;
      });
    });
  }
  ASSERT_TRUE(RunUntil([&] { return done; }, 3));
  ASSERT_EQ(error, "");
  // A player logged in through the network has its backend account bound to that network user
  // (as the social login road makes it), which the backend checks invitations against.
  bool linked = false;
  {
    eng::DeviceScope scope(d.d());
    auto token = social->CurrentAccessToken();
    ASSERT_TRUE(token.has_value());
    svc::DeviceServices(d.d()).backend->LinkSocialAccount(
        {token->tokenString, true}, [&](const svc::EmptyResult&) { linked = true; },
        [&](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); linked = true; });
  }
  ASSERT_TRUE(RunUntil([&] { return linked; }, 3));
}

}  // namespace roomflow
