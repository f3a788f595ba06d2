set(DEPS platform_transport PkgConfig::ENET PkgConfig::HTTPLIB Threads::Threads)
