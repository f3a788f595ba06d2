set(DEPS server_common common_core SQLite::SQLite3 OpenSSL::Crypto PkgConfig::PQ)
