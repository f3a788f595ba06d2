set(DEPS server_net server_cluster platform_client platform_net platform_backend platform_realtime platform_chat platform_social platform_transport
    server_backend server_referee server_rooms server_chat server_social server_common common_core common_wire parvani_engine
    PkgConfig::ENET PkgConfig::HTTPLIB PkgConfig::PQ PkgConfig::HIREDIS spdlog::spdlog Threads::Threads)
