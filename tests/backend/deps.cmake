set(DEPS platform_backend server_backend platform_transport server_common server_core parvani_engine SQLite::SQLite3)
