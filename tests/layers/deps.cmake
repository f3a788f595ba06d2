set(DEPS)
