set(DEPS server_common server_core)
