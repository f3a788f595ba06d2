// The match's calls to the backend, the social network and the share sheet, each ending in its
// callback on the frame loop (or at once, with an error, when the device has no such client).
#pragma once

#include <functional>
#include <string>

namespace match {

void AddFriendRequest(const std::string& accountId, std::function<void()> ok,
                      std::function<void(const std::string& errorCode)> failed);

// Result of a link share: cancelled or failed (error text), or done with an optional post id.
struct ShareLinkOutcome {
  bool ok = false;
  std::string error;
  std::string postId;
};
void ShareLink(const std::string& url, const std::string& title, const std::string& description,
               std::function<void(const ShareLinkOutcome&)> done);

// The device's share sheet: a picture file with a text.
void SharePicture(const std::string& path, const std::string& text);

}  // namespace match
