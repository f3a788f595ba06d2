list(APPEND DEPS parvani_board)  # while board and match still include each other
