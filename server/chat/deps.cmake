set(DEPS common_core server_common)
