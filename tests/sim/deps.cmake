set(DEPS platform_sim parvani_game parvani_engine)
