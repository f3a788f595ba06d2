set(DEPS platform_backend server_backend platform_transport server_common common_core parvani_engine SQLite::SQLite3)
