#include "platform/share/desktop_share.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace plat {

namespace fs = std::filesystem;

DesktopShareSheet::DesktopShareSheet(std::string outbox, std::function<void(const std::string&)> log)
    : outbox_(std::move(outbox)), log_(std::move(log)) {}

std::string DesktopShareSheet::ShareText(const std::string& text, const std::string& subject) {
  std::string saved = record({subject, text, {}, {}, {}});
  return clipboard_ && clipboard_(text) ? "Copied" : saved;
}

std::string DesktopShareSheet::ShareImage(const std::string& imagePath, const std::string& text, const std::string& subject) {
  return record({subject, text, imagePath, {}, {}});
}

std::string DesktopShareSheet::record(Share s) {
  if (!outbox_.empty()) {
    std::error_code ec;
    fs::create_directories(outbox_, ec);
    // Names we make ourselves, never from the shared text: share-<date-time>-<n>.
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path base;
    for (int n = 1;; ++n) {
      base = fs::path(outbox_) / ("share-" + std::string(stamp) + "-" + std::to_string(n));
      if (!fs::exists(base.string() + ".txt")) break;
    }
    if (!s.imagePath.empty() && fs::is_regular_file(s.imagePath, ec)) {
      fs::path copy = base.string() + fs::path(s.imagePath).extension().string();
      if (fs::copy_file(s.imagePath, copy, fs::copy_options::overwrite_existing, ec)) s.savedImage = copy.string();
    }
    std::ofstream out(base.string() + ".txt", std::ios::binary);
    if (!s.subject.empty()) out << "Subject: " << s.subject << "\n\n";
    out << s.text << "\n";
    if (!s.savedImage.empty()) out << "\nPicture: " << fs::path(s.savedImage).filename().string() << "\n";
    if (out) s.savedText = base.string() + ".txt";
  }
  // The text may hold a private room's code, which stays out of logs: the outbox has it.
  if (log_) log_("Share: " + (s.subject.empty() ? std::string() : s.subject + ": ") + std::to_string(s.text.size()) +
                 " bytes of text" + (s.imagePath.empty() ? std::string() : " [" + fs::path(s.imagePath).filename().string() + "]"));
  bool saved = !s.savedText.empty();
  shares_.push_back(std::move(s));
  return saved ? "Saved to the share folder" : "Not available yet";
}

}  // namespace plat
