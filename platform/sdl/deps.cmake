set(DEPS parvani_engine PkgConfig::SDL2)
