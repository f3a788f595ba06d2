set(DEPS parvani_model)
