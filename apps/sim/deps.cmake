set(DEPS parvani_game parvani_engine platform_client OpenSSL::Crypto)
