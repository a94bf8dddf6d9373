# Both sides of the bridge are generated from interface/core_api.idl at build time.
set(TULM_BRIDGE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/bridge)
set(TULM_BRIDGE_APP_SOURCES
    ${TULM_BRIDGE_GENERATED_DIR}/app/core_bridge_generated.h
    ${TULM_BRIDGE_GENERATED_DIR}/app/core_bridge_generated.cpp)
set(TULM_BRIDGE_CORE_SOURCES
    ${TULM_BRIDGE_GENERATED_DIR}/core/core_generated.h
    ${TULM_BRIDGE_GENERATED_DIR}/core/core_generated.cpp)
