set(DEPS server_common common_core PkgConfig::HIREDIS OpenSSL::Crypto spdlog::spdlog Threads::Threads)
