set(DEPS platform_transport common_wire PkgConfig::ENET PkgConfig::HTTPLIB Threads::Threads)
