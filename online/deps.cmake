list(APPEND DEPS parvani_rooms)  # while the room hub and the room screens still call each other
