set(DEPS parvani_engine platform_transport)
