// The backend's storage in one SQLite file (WAL, busy timeout). The program creates the schema
// and migrates older files forward; a file from a newer program is refused.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/backend/backend_store.h"

namespace srv {

// The schema version this program writes.
constexpr int kBackendSchemaVersion = 4;

// When a commit is acknowledged, it has reached the write-ahead log. Normal: it survives the
// server process dying, but a power cut or an operating system crash may lose the last
// commits (the file itself stays sound). Full: the log is synced on every commit, so it also
// survives those, at the cost of one disk flush per write.
enum class DatabaseSync { Normal, Full };

// "normal" or "full"; nothing for any other name.
std::optional<DatabaseSync> ParseDatabaseSync(const std::string& name);

struct SqliteStoreOptions {
  DatabaseSync sync = DatabaseSync::Normal;
  // A second connection to a database another store opened (and migrated): it only reads.
  bool reader = false;
};

// Opens (creating when missing) the database at `path`; ":memory:" keeps it in memory.
// Throws StoreError when the file cannot be opened or migrated.
std::unique_ptr<BackendStore> OpenSqliteBackendStore(const std::string& path, SqliteStoreOptions options = {});

// Whether further connections reach the same data (a file, not a private in-memory database).
bool SqliteStoreIsShared(const std::string& path);

}  // namespace srv
