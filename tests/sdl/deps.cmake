set(DEPS parvani_engine platform_sdl)
