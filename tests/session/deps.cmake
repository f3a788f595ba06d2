set(DEPS parvani_session parvani_model)
