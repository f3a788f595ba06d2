// The backend core behind the HTTP front's body parsing.
#include "fuzz/request_cores.h"

// Plays each input as one request to the backend core. The cores are static, so what earlier
// inputs stored remains, and get() must run before backendSession is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Cores cores;
  static const std::vector<std::string> ops = {
      "loginWithCustomId", "loginWithSocial", "linkSocial",  "getUserData",  "getUserDataByDisplayName", "updateUserData",
      "updateDisplayName", "getDisplayName",  "getFriends",  "addFriend",    "removeFriend",             "getServiceToken"};
  auto& c = cores.get();
  fuzzing::PlayRequest(c.backend, ops, cores.backendSession, data, size);
  return 0;
}
