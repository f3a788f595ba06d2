// The share sheet of a desktop, which has none: every share is recorded, logged, and written to
// a text file (with a copy of the picture) in an outbox folder, where the player can pick it up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/share.h"

namespace plat {

class DesktopShareSheet : public svc::IShareSheet {
 public:
  struct Share {
    std::string subject, text, imagePath;
    std::string savedText;   // the file written to the outbox ("" when none)
    std::string savedImage;  // the copy of the picture in the outbox ("" when none)
  };

  // `outbox` may be empty (nothing is written); `log` receives one line per share.
  DesktopShareSheet(std::string outbox, std::function<void(const std::string&)> log = {});

  void ShareText(const std::string& text, const std::string& subject) override;
  void ShareImage(const std::string& imagePath, const std::string& text, const std::string& subject = {}) override;

  const std::vector<Share>& shares() const { return shares_; }

 private:
  void record(Share s);

  std::string outbox_;
  std::function<void(const std::string&)> log_;
  std::vector<Share> shares_;
};

}  // namespace plat
