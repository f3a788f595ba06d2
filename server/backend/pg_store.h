// The backend's storage in a PostgreSQL database, for several server nodes sharing one set of
// accounts. Same tables and behaviour as the SQLite store; the program creates the schema and
// migrates older ones forward, and refuses a schema written by a newer program.
#pragma once

#include <memory>
#include <string>

#include "server/backend/backend_store.h"

namespace srv {

// Whether `database` names a PostgreSQL database ("postgresql://..." or "postgres://...")
// rather than an SQLite file.
bool IsPostgresAddress(const std::string& database);

// The address with any password in it replaced by "***", for logs and error messages.
std::string RedactDatabaseAddress(const std::string& database);

struct PostgresStoreOptions {
  // Creates or migrates the schema; false for further connections to a database another
  // store opened.
  bool migrate = true;
};

// Connects to the database at `address` (a libpq connection URI) with synchronous commit on,
// so that a commit is acknowledged once it is on the database's disk. Each connection reads
// (beginRead) and writes (beginBatch) alike, and several may write at once. Throws StoreUnavailable
// when the database cannot be reached, StoreError when its schema cannot be used.
std::unique_ptr<BackendStore> OpenPostgresBackendStore(const std::string& address, PostgresStoreOptions options = {});

}  // namespace srv
