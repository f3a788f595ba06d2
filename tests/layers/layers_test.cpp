// The include check between folders: the real tree passes, and each kind of include that runs
// against the layers fails it, on small trees made for the case.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the script could not be started or did not exit normally, so such a run
// matches neither the expected 0 nor the expected 1.
struct Result {
  int status = -1;
  std::string output;
};

// Runs the layer script on the tree at `root` and collects its exit code and everything it prints.
Result Check(const fs::path& root) {
  // popen reads standard output only, so standard error is joined to it; otherwise messages
  // written there would be lost. The quotes keep a path with spaces in one argument.
  std::string command = "bash '" PARVANI_SOURCE_DIR "/scripts/check-layers.sh' '" + root.string() + "' 2>&1";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
  // pclose gives a wait status rather than the exit code, so it has to be unpacked. The loop above
  // has read to the end of the output by now, so the script cannot be stuck on a full pipe.
  int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// A tree with the real layer order and the given files, each holding the given line.
class Tree {
 public:
  explicit Tree(const std::vector<std::pair<std::string, std::string>>& files) {
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // trees of one program apart.
    root_ = fs::temp_directory_path() / ("parvani-layers-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
    // An earlier run that was killed may have left a folder of the same name, whose files would be
    // checked too.
    fs::remove_all(root_);
    fs::create_directories(root_ / "scripts");
    // Uses the repository's own layer list, so a change to the order there is tested here as well.
    fs::copy_file(PARVANI_SOURCE_DIR "/scripts/layers.txt", root_ / "scripts/layers.txt");
    for (auto& [path, line] : files) {
      fs::create_directories((root_ / path).parent_path());
      // The stream is a temporary, closed at the end of this statement, so the file is complete
      // before the script reads it.
      std::ofstream(root_ / path) << "// fixture\n" << line << "\n";
    }
  }
  ~Tree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  static inline int next_ = 0;
  fs::path root_;
};

TEST(Layers, TheRepositoryKeepsItsLayers) {
  Result r = Check(PARVANI_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Layers, IncludesThatFollowTheLayersPass) {
  Tree tree({{"accounts/a.cpp", "#include \"art/art.h\""},
             {"match/m.cpp", "#include \"accounts/a.h\""},
             {"scenes/s.cpp", "#include \"match/m.h\"\n#include \"services/engine.h\"\n#include <vector>"},
             {"match/n.cpp", "#include <nlohmann/json.hpp>\n#include <cstdint>"},
             {"server/backend/b.cpp", "#include <sqlite3.h>\n#include <sys/socket.h>\n#include <boost/beast/http.hpp>"},
             // one file of a class may include another of the same class
             {"board/Dice.cpp", "#include \"board/Dice.h\"\n#include \"board/Dice_roll.h\""},
             {"platform/sdl/p.cpp", "#include \"services/engine.h\"\n#include <SDL.h>"},
             {"platform/client/c.cpp", "#include \"server/bundle/b.h\""},
             {"server/net/n.cpp", "#include \"common/wire/wire.h\"\n#include \"server/rooms/r.h\""},
             {"apps/parvani/main.cpp", "#include \"platform/sdl/p.h\"\n#include \"scenes/s.h\""}});
  Result r = Check(tree.root());
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Layers, EachIncludeAgainstTheLayersFails) {
  struct Case {
    const char* file;
    const char* line;
    const char* says;
  } cases[] = {
      {"scenes/s.cpp", "#include \"platform/sdl/presenter.h\"", "game code may use services/ and lower game folders only"},
      {"board/b.cpp", "#include <SDL.h>", "game code reaches the device only through services/"},
      {"match/m.cpp", "#include \"server/net/wire.h\"", "game code may use services/ and lower game folders only"},
      {"platform/sdl/p.cpp", "#include \"match/GameManager.h\"", "platform/ implements services/ and includes no game code"},
      {"server/net/n.cpp", "#include \"platform/net/enet_link.h\"", "server/ uses server/ and common/ only"},
      {"server/social/s.cpp", "#include \"services/engine.h\"", "server/ uses server/ and common/ only"},
      {"common/wire/w.h", "#include \"server/core/core.h\"", "common/ uses common/ and packages only"},
      {"model/m.cpp", "#include \"services/engine.h\"", "the match model uses the standard library alone"},
      {"model/m.cpp", "#include <nlohmann/json.hpp>", "model/ uses the standard library alone"},
      {"session/s.h", "#include <openssl/evp.h>", "session/ uses the standard library alone"},
      {"board/b.cpp", "#include <boost/asio.hpp>", "game code reaches the device only through services/"},
      {"match/m.cpp", "#include <sys/socket.h>", "game code reaches the device only through services/"},
      {"services/s.h", "#include <SDL.h>", "not among the headers services/ may use"},
      {"server/net/n.cpp", "#include <SDL.h>", "not among the headers server/ may use"},
      {"session/s.cpp", "#include \"services/engine.h\"", "the match session uses the match model and the standard library alone"},
      {"accounts/a.cpp", "#include \"match/GameManager.h\"", "match/ is not below accounts/"},
      {"board/b.cpp", "#include \"../match/GameManager.h\"", "includes name a path from the repository root"},
      {"gadgets/g.cpp", "#include <vector>", "gadgets/: a folder of code that scripts/layers.txt does not place"},
  };
  for (auto& c : cases) {
    Tree tree({std::pair<std::string, std::string>{c.file, c.line}});
    Result r = Check(tree.root());
    EXPECT_EQ(r.status, 1) << c.file << ": " << c.line;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.file << ": " << r.output;
  }
}

TEST(Layers, ACircleInsideAFolderFailsAndNamesItsFiles) {
  // board/: the dice reports to the pawn, which moves the dice back; the square is not part of
  // it. accounts/: a record that calls the backend, whose calls take the record.
  Tree tree({{"board/Dice.cpp", "#include \"board/Pawn.h\""},
             {"board/Pawn.cpp", "#include \"board/Dice.h\"\n#include \"board/Square.h\""},
             {"board/Square.cpp", "#include \"board/Square.h\""},
             {"accounts/Record.cpp", "#include \"accounts/Calls.h\""},
             {"accounts/Calls.h", "#include \"accounts/Record.h\""}});
  Result r = Check(tree.root());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("a circle of includes inside board/: Dice Pawn"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("a circle of includes inside accounts/: Calls Record"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Square"), std::string::npos) << r.output;
}

// The includes run chat to net to transport and back to chat. No single file shows this; it
// appears only when the folders are taken together.
TEST(Layers, ACircleBetweenFoldersFailsAndNamesThem) {
  Tree tree({{"platform/chat/a.cpp", "#include \"platform/net/b.h\""},
             {"platform/net/b.cpp", "#include \"platform/transport/c.h\""},
             {"platform/transport/c.cpp", "#include \"platform/chat/a.h\""}});
  Result r = Check(tree.root());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("a circle of includes between folders"), std::string::npos) << r.output;
  for (const char* folder : {"platform/chat", "platform/net", "platform/transport"})
    EXPECT_NE(r.output.find(folder), std::string::npos) << r.output;
}

}  // namespace
