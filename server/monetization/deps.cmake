set(DEPS server_common common_core)
