// The backend's storage in one SQLite file (WAL, busy timeout). The program creates the schema
// and migrates older files forward; a file from a newer program is refused.
#pragma once

#include <memory>
#include <string>

#include "server/backend/backend_store.h"

namespace srv {

// The schema version this program writes.
constexpr int kBackendSchemaVersion = 1;

// Opens (creating when missing) the database at `path`; ":memory:" keeps it in memory.
// Throws StoreError when the file cannot be opened or migrated.
std::unique_ptr<BackendStore> OpenSqliteBackendStore(const std::string& path);

}  // namespace srv
