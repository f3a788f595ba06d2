set(DEPS server_backend server_social server_rooms server_chat server_common)
