set(DEPS apps_sim parvani_game parvani_engine)
