// The social network core behind the HTTP front's body parsing, and its picture addresses.
#include "fuzz/request_cores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Cores cores;
  static const std::vector<std::string> ops = {"init", "login", "logout", "graph", "shareLink", "appRequest"};
  auto& c = cores.get();
  // Logging out would end the session every later input uses.
  if (size >= 2 && data[0] == 2 && data[1] % 3 == 1) return 0;
  fuzzing::PlayRequest(c.social, ops, cores.socialSession, data, size);
  if (size > 2 && data[0] == 0xff) {
    // Small pictures only: a large one takes long to draw and says nothing more about the parser.
    std::string address(reinterpret_cast<const char*>(data + 2), std::min<size_t>(size - 2, 200));
    if (address.find("width") == std::string::npos && address.find("height") == std::string::npos) (void)c.social.picturePNG(address);
  }
  return 0;
}
