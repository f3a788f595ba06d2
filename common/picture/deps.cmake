set(DEPS PkgConfig::STB)
