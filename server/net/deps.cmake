set(DEPS server_bundle server_cluster server_backend server_rooms server_chat server_social server_common common_core common_wire
    PkgConfig::ENET Boost::headers PkgConfig::TOMLPP spdlog::spdlog fmt::fmt Threads::Threads)
