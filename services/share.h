// The device's share sheet: hands a text (with a subject) or a picture file (with a text) to
// whatever the platform offers for sharing. The sheet belongs to the system; all that comes back
// is what the player should be told afterwards, where the system shows nothing itself (a desktop
// without a sheet: "Copied"), or an empty text where the sheet spoke for itself.
#pragma once

#include <string>

namespace svc {

class IShareSheet {
 public:
  virtual ~IShareSheet() = default;
  virtual std::string ShareText(const std::string& text, const std::string& subject) = 0;
  // `imagePath` names a picture file the game wrote (e.g. a screenshot).
  virtual std::string ShareImage(const std::string& imagePath, const std::string& text, const std::string& subject = {}) = 0;
};

}  // namespace svc
