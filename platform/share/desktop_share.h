// The share sheet of a desktop, which has none: every share is recorded, logged, and written to
// a text file (with a copy of the picture) in an outbox folder, where the player can pick it up;
// a text also goes to the clipboard when one is given. What it answers tells the player which:
// "Copied", "Saved to the share folder", or "Not available yet" when neither worked.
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

  std::string ShareText(const std::string& text, const std::string& subject) override;
  std::string ShareImage(const std::string& imagePath, const std::string& text, const std::string& subject = {}) override;
  // Puts a text on the system's clipboard; true when it is there.
  void setClipboard(std::function<bool(const std::string&)> copy) { clipboard_ = std::move(copy); }

  const std::vector<Share>& shares() const { return shares_; }

 private:
  // The notice of a share: saved to the outbox or not.
  std::string record(Share s);

  std::string outbox_;
  std::function<void(const std::string&)> log_;
  std::function<bool(const std::string&)> clipboard_;
  std::vector<Share> shares_;
};

}  // namespace plat
