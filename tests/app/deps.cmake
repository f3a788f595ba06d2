set(DEPS parvani_game parvani_engine)
