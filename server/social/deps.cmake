set(DEPS parvani_engine server_core server_common OpenSSL::Crypto)
