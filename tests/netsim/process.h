// The built parvani-server and parvani-sim as child processes on 127.0.0.1, with their output in
// files of a temporary folder; every wait has a deadline; and the fixture of their tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace netsim {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline std::string ProgramPath(const std::string& name) { return std::string(PARVANI_BINARY_DIR) + "/" + name; }
inline bool ProgramsBuilt() { return fs::exists(ProgramPath("parvani-server")) && fs::exists(ProgramPath("parvani-sim")); }

inline bool WaitFor(const std::function<bool()>& done, double seconds) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder removed with everything in it when the test ends.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "parvani-netsim-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
      : out_(out), err_(err) {
    // Everything the child needs is made before fork: after it only exec-safe calls remain.
    std::string path = ProgramPath(program);
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (o >= 0 && e >= 0) pid_ = fork();
    if (pid_ == 0) {
      dup2(o, 1);
      dup2(e, 2);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    if (o >= 0) close(o);
    if (e >= 0) close(e);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status, or -1 when it did not end within `seconds` (it is then killed).
  int wait(double seconds) {
    if (pid_ <= 0) return status_;
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -1;
    } else {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_ = -1;
    return status_;
  }
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  std::string out() const { return ReadFile(out_); }
  std::string err() const { return ReadFile(err_); }
  // The last line of standard output as JSON (discarded when there is none or it does not read).
  json lastJsonLine() const {
    std::string text = out(), last;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) last = line;
    return json::parse(last, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_, err_;
};

// parvani-server on free ports with its database in `dir`; a client that stops answering is
// dropped after a second. The simulators play at up to 100 times wall time, so a device sends
// its messages that much faster than a player's: the message budget is raised to match.
class Server {
 public:
  // `settings`: further command-line settings (a node of several: its database, Redis, name);
  // without a `--database` among them the database is a file in `dir`.
  Server(const fs::path& dir, const std::string& tag, std::vector<std::string> settings = {})
      : process_("parvani-server", Arguments(dir, std::move(settings)), dir / (tag + ".out"), dir / (tag + ".err")) {
    WaitFor(
        [&] {
          unsigned r = 0, c = 0, h = 0;
          std::string text = process_.out();
          auto at = text.find("parvani-server ports:");
          if (at == std::string::npos) return false;
          if (std::sscanf(text.c_str() + at, "parvani-server ports: realtime=%u chat=%u http=%u", &r, &c, &h) != 3) return false;
          httpPort = uint16_t(h);
          return true;
        },
        10);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(httpPort); }
  int stop() {
    process_.signal(SIGTERM);
    return process_.wait(10);
  }
  // Ends the process as a crash would: nothing of it runs any more.
  void kill() {
    process_.signal(SIGKILL);
    process_.wait(10);
  }
  std::string log() const { return process_.out() + process_.err(); }

  uint16_t httpPort = 0;

 private:
  static std::vector<std::string> Arguments(const fs::path& dir, std::vector<std::string> settings) {
    std::vector<std::string> args{"--realtime-port", "0", "--chat-port", "0", "--http-port", "0",
                                  "--token-secret", "netsim-test-secret-0123456789", "--peer-timeout-ms", "1000",
                                  "--log-level", "warn", "--max-messages-per-second", "200"};
    if (std::find(settings.begin(), settings.end(), "--database") == settings.end())
      settings.insert(settings.end(), {"--database", (dir / "parvani.db").string()});
    args.insert(args.end(), settings.begin(), settings.end());
    return args;
  }

  Process process_;
};

// Tests of the built programs, each with a temporary folder of its own; skipped where the
// programs are not built.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramsBuilt()) GTEST_SKIP() << "parvani-server or parvani-sim is not in the build folder; build both first";
    ASSERT_FALSE(dir.path.empty());
  }
  TempDir dir;
};

}  // namespace netsim
