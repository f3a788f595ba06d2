# Only the programs are under test here; the tests talk to them over HTTP and read their output.
set(DEPS nlohmann_json::nlohmann_json PkgConfig::HTTPLIB Threads::Threads)
