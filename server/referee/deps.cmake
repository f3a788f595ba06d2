set(DEPS server_rooms server_common common_core parvani_session parvani_model)  # the referee runs the match session itself
