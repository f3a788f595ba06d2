set(DEPS common_picture common_core server_common OpenSSL::Crypto)
