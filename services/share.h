// The device's share sheet: hands a text (with a subject) or a picture file (with a text) to
// whatever the platform offers for sharing. Nothing comes back: the sheet belongs to the system.
#pragma once

#include <string>

namespace svc {

class IShareSheet {
 public:
  virtual ~IShareSheet() = default;
  virtual void ShareText(const std::string& text, const std::string& subject) = 0;
  // `imagePath` names a picture file the game wrote (e.g. a screenshot).
  virtual void ShareImage(const std::string& imagePath, const std::string& text, const std::string& subject = {}) = 0;
};

}  // namespace svc
