set(DEPS parvani_engine)
