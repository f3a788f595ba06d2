set(DEPS parvani_engine server_core)
