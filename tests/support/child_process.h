// Starting the private database servers of tests and benchmarks: a program run as a given
// user when we are root (the servers refuse root, and should not have it), its output in a log
// file, dying with the thread that started it; and a free loopback port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Whom a child runs as: nobody given (uid -1) means ourselves.
struct RunAs {
  uid_t uid = uid_t(-1);
  gid_t gid = gid_t(-1);

  static bool Exists(const char* name) { return ::getpwnam(name) != nullptr; }
  static RunAs User(const char* name) {
    passwd* pw = ::getpwnam(name);
    if (!pw) throw std::runtime_error(std::string("no user ") + name);
    return RunAs{pw->pw_uid, pw->pw_gid};
  }
};

inline int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 54321;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Forks and runs `argv` as `who`; its output goes to `log`. The child gets SIGQUIT when the
// thread that started it ends, so that a test that crashes leaves no server behind: start it
// from a thread that outlives it.
inline pid_t Spawn(const RunAs& who, const std::vector<std::string>& argv, const std::string& log) {
  // Everything the child needs is made before the fork: a threaded program's child must not allocate.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* logPath = log.c_str();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    if (who.uid != uid_t(-1) && (::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)) ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (::getppid() != parent) ::_exit(125);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Runs `argv` to its end; its exit status (-1: killed).
inline int RunAndWait(const RunAs& who, const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = Spawn(who, argv, log);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Signals a child and waits for it to end.
inline void StopChild(pid_t& pid, int signal) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace testsupport
