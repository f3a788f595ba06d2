set(DEPS PkgConfig::ENET)
