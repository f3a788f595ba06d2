set(DEPS parvani_model)  # the match session uses the match model and the standard library alone
