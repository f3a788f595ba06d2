set(DEPS)  # the match model uses the standard library alone
