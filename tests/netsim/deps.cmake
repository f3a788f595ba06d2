# Only the programs are under test here; the tests talk to them over HTTP and read their output,
# and a raw client speaks the realtime wire protocol to them (the codec is header only); a
# cluster's private PostgreSQL and Redis come from tests/support (libpq, hiredis).
set(DEPS common_wire nlohmann_json::nlohmann_json PkgConfig::HTTPLIB PkgConfig::ENET PkgConfig::PQ PkgConfig::HIREDIS Threads::Threads)
