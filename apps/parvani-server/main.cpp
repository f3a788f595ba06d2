// parvani-server: the backend, the social network, the realtime room service and the chat
// service in one process. Settings come from a TOML file (--config) and the command line, which
// wins; SIGINT or SIGTERM stops it cleanly.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <map>
#include <pthread.h>

#include "server/backend/pg_store.h"
#include "server/net/config.h"
#include "server/net/server.h"

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits it and only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply must not end the server
  // Every HTTP connection, served or waiting for its head, holds a descriptor: take all the
  // system allows rather than the usual soft limit of 1,024.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  CLI::App app{"Parvani online services: backend, social network, realtime rooms and chat"};
  std::string configFile;
  bool printConfig = false;
  app.add_option("--config", configFile, "TOML file of settings (keys as below, with underscores)")->check(CLI::ExistingFile);
  app.add_flag("--print-config", printConfig, "print the settings in effect (secrets left out) and exit");
  std::map<std::string, std::string> given;
  for (auto& key : srv::ConfigKeys()) {
    auto* opt = app.add_option(srv::CommandLineName(key.key), given[key.key], key.help);
    if (!key.secret) opt->default_str(key.defaultText());
    opt->type_name(std::holds_alternative<int srv::ServerConfig::*>(key.field)    ? "INT"
                   : std::holds_alternative<bool srv::ServerConfig::*>(key.field) ? "BOOL"
                                                                                   : "TEXT");
    if (std::string(key.key) == "token_secret") opt->envname("PARVANI_TOKEN_SECRET");
  }
  CLI11_PARSE(app, argc, argv);

  srv::ServerConfig config;
  if (!configFile.empty())
    if (auto err = srv::LoadConfigFile(configFile, config); !err.empty()) {
      std::fprintf(stderr, "parvani-server: %s\n", err.c_str());
      return 2;
    }
  for (auto& key : srv::ConfigKeys()) {
    if (app.get_option(srv::CommandLineName(key.key))->count() == 0) continue;
    if (auto err = srv::SetConfigValue(config, key, given[key.key]); !err.empty()) {
      std::fprintf(stderr, "parvani-server: %s\n", err.c_str());
      return 2;
    }
  }
  if (printConfig) {
    std::printf("%s\n", srv::DescribeConfig(config).c_str());
    return 0;
  }
  if (auto err = config.validate(); !err.empty()) {
    std::fprintf(stderr, "parvani-server: %s\n", err.c_str());
    return 2;
  }
  spdlog::set_level(spdlog::level::from_str(config.logLevel));

  int rc = 0;
  {
    srv::ParvaniServer server(config);
    std::string error;
    if (!server.start(&error)) {
      std::fprintf(stderr, "parvani-server: %s\n", error.c_str());
      rc = 1;
    } else {
      std::printf("parvani-server ports: realtime=%u chat=%u http=%u\n", server.realtimePort(), server.chatPort(),
                  server.httpPort());
      std::fflush(stdout);
      spdlog::info("server: running; database {}", srv::RedactDatabaseAddress(config.database));
      int sig = 0;
      sigwait(&stopSignals, &sig);
      if (sig == SIGTERM && config.drainSeconds > 0) {
        // Draining: no new rooms, the running matches play on until they end or the time is up;
        // a second signal stops at once.
        spdlog::info("server: SIGTERM received, draining for up to {} s ({} rooms)", config.drainSeconds, server.roomCount());
        server.drain();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.drainSeconds);
        timespec tick{0, 200'000'000};
        while (server.roomCount() > 0 && std::chrono::steady_clock::now() < deadline)
          if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
        spdlog::info("server: drained ({} rooms left), stopping", server.roomCount());
      } else {
        spdlog::info("server: {} received, stopping", sig == SIGINT ? "SIGINT" : "SIGTERM");
      }
    }
  }
  spdlog::shutdown();
  return rc;
}
