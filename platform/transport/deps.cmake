set(DEPS common_core)
