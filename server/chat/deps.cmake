set(DEPS server_core server_common)
