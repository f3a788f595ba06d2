set(DEPS server_rooms platform_realtime platform_transport server_common parvani_engine platform_sdl PkgConfig::SDL2)
