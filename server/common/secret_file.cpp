#include "server/common/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/common/token.h"

namespace srv {

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The secret of an existing file, after checking who may read it.
std::optional<std::string> readSecret(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  bool good = ::fstat(fd, &st) == 0;
  if (!good) {
    fail(error, path + ": " + std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    good = fail(error, path + " is not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    good = fail(error, path + " belongs to another user");
  } else if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    good = fail(error, path + " may be read or written by others: make it readable by its owner only (chmod 600)");
  } else {
    char buf[512];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, size_t(n));
      if (text.size() > 4096) break;
    }
  }
  ::close(fd);
  if (!good) return std::nullopt;
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() < kMinSecretFileChars) {
    fail(error, path + " holds a secret of fewer than " + std::to_string(kMinSecretFileChars) + " characters");
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> LoadOrCreateSecretFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return readSecret(path, error);
  if (errno != ENOENT) {
    fail(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // Written under another name and linked into place: the file appears whole or not at all, and
  // of two processes the second finds the first one's file.
  std::string secret = RandomHex(kSecretFileBytes);
  std::string temp = path + ".new-" + RandomHex(8);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fail(error, temp + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string line = secret + "\n";
  bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    fail(error, temp + ": " + std::strerror(saved));
    return std::nullopt;
  }
  int linked = ::link(temp.c_str(), path.c_str());
  saved = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && saved != EEXIST) {
    fail(error, path + ": " + std::strerror(saved));
    return std::nullopt;
  }
  return readSecret(path, error);
}

}  // namespace srv
