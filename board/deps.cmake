list(APPEND DEPS parvani_match)  # while board and match still include each other
