// Runs the parvani program for a test: a home folder of its own (removed at the end), offscreen,
// no sound device, output captured; scripts are written beside it and run with --script.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>

#include "services/engine.h"

namespace apptest {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // the exit code
  std::string output;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline eng::PicturePtr ReadPNG(const fs::path& p) {
  auto bytes = ReadAll(p);
  return eng::DecodePNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The text of the first object named `name` in a dump (empty when there is none).
inline std::string TextOf(const nlohmann::json& node, const std::string& name) {
  if (node.is_object()) {
    if (node.value("name", "") == name && node.contains("text")) return node["text"].get<std::string>();
    for (const char* k : {"objects", "children"})
      if (node.contains(k))
        for (auto& c : node[k])
          if (auto t = TextOf(c, name); !t.empty()) return t;
  }
  return {};
}

// A coin amount as the screens write it ("20 000"); -1 when it is none.
inline int CoinsIn(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

inline std::string TextOf(const fs::path& dump, const std::string& name) {
  auto j = nlohmann::json::parse(ReadAll(dump), nullptr, false);
  return j.is_discarded() ? std::string() : TextOf(j, name);
}

class ClientHome {
 public:
  explicit ClientHome(const std::string& tag)
      : path(fs::temp_directory_path() / ("parvani-app-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ClientHome() { fs::remove_all(path); }

  static fs::path Program(const char* name = "parvani") { return fs::path(PARVANI_BINARY_DIR) / name; }
  bool built() const { return fs::exists(Program()); }

  // `audio` is the SDL audio driver to name; empty leaves the machine's own choice.
  RunResult Run(const std::string& args, const std::string& audio = "dummy") const {
    fs::path out = path / "out.txt";
    std::string env = audio.empty() ? "env -u DISPLAY -u SDL_AUDIODRIVER " : "env -u DISPLAY SDL_AUDIODRIVER=" + audio + " ";
    std::string cmd = "cd '" + path.string() + "' && " + env + "HOME='" + path.string() +
                      "' XDG_DATA_HOME= SDL_VIDEODRIVER=offscreen '" + Program().string() + "' " + args + " > '" +
                      out.string() + "' 2>&1";
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out)};
  }

  RunResult Script(const std::string& text, const std::string& args = "", const std::string& audio = "dummy") {
    fs::path file = path / ("script" + std::to_string(++scripts_) + ".txt");
    std::ofstream(file) << text;
    return Run("--script '" + file.string() + "' " + args, audio);
  }

  fs::path path;

 private:
  int scripts_ = 0;
};

}  // namespace apptest
