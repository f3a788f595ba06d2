set(DEPS parvani_game parvani_engine platform_client server_common OpenSSL::Crypto)
