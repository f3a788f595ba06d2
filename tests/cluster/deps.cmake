set(DEPS server_cluster server_common common_core PkgConfig::HIREDIS OpenSSL::Crypto Threads::Threads)
