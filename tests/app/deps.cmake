set(DEPS parvani_game parvani_engine PkgConfig::PQ PkgConfig::HIREDIS)
