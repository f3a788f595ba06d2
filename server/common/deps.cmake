set(DEPS common_core nlohmann_json::nlohmann_json OpenSSL::Crypto PkgConfig::ICU)
