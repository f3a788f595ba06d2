set(DEPS parvani_game platform_monetization platform_backend platform_transport server_monetization server_backend server_common
    parvani_engine SQLite::SQLite3)
