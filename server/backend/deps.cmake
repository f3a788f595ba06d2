set(DEPS server_common server_core SQLite::SQLite3 OpenSSL::Crypto)
