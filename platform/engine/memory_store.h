// Key-value stores of a device: in memory (tests, simulator) and a JSON file per profile.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "services/engine.h"

namespace eng {

class MemoryStore : public KeyValueStore {
 public:
  using Value = std::variant<int, std::string>;

  bool HasKey(const std::string& key) const override { return values_.count(key) > 0; }
  int GetInt(const std::string& key, int fallback = 0) const override;
  std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
  void SetInt(const std::string& key, int value) override { values_[key] = value; }
  void SetString(const std::string& key, const std::string& value) override { values_[key] = value; }
  void DeleteKey(const std::string& key) override { values_.erase(key); }
  void DeleteAll() override { values_.clear(); }
  void Save() override {}

  const std::map<std::string, Value>& values() const { return values_; }

 protected:
  std::map<std::string, Value> values_;
};

// A store kept in one JSON file, {"ints": {...}, "strings": {...}}. Every change is written
// at once, atomically (a temporary file renamed over the old one), so a crash never leaves a
// half-written file.
class FileStore : public MemoryStore {
 public:
  explicit FileStore(std::string path);
  void SetInt(const std::string& key, int value) override;
  void SetString(const std::string& key, const std::string& value) override;
  void DeleteKey(const std::string& key) override;
  void DeleteAll() override;
  void Save() override;
  const std::string& path() const { return path_; }
  // False when the file existed but could not be read as a store (it is then left alone
  // until the first write, which replaces it).
  bool loadedCleanly() const { return clean_; }

 private:
  std::string path_;
  bool clean_ = true;
};

// The folder for a profile's files under the user's data folder
// ($XDG_DATA_HOME or ~/.local/share)/parvani/<profile>, created when missing.
std::string ProfileDataFolder(const std::string& profile);
// The folder for what a profile can lose without harm (pictures kept between starts):
// ($XDG_CACHE_HOME or ~/.cache)/parvani/<profile>, created when missing.
std::string ProfileCacheFolder(const std::string& profile);

}  // namespace eng
