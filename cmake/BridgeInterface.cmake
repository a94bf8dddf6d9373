# Both sides of the bridge are generated from interface/core_api.idl at build time.
set(TULM_BRIDGE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/bridge)
set(TULM_BRIDGE_APP_SOURCES
    ${TULM_BRIDGE_GENERATED_DIR}/app/core_bridge_generated.h
    ${TULM_BRIDGE_GENERATED_DIR}/app/core_bridge_generated.cpp)
set(TULM_BRIDGE_CORE_SOURCES
    ${TULM_BRIDGE_GENERATED_DIR}/core/core_generated.h
    ${TULM_BRIDGE_GENERATED_DIR}/core/core_generated.cpp)
# The FlatBuffers highlight result exchanged through the shared text buffer; flatc generates its
# reader/builder for both sides into one folder that core_impl and tulm_core_bridge both include.
set(TULM_BRIDGE_FBS_SCHEMA ${CMAKE_SOURCE_DIR}/interface/highlight_result.fbs)
set(TULM_BRIDGE_FBS_DIR ${TULM_BRIDGE_GENERATED_DIR}/fbs)
set(TULM_BRIDGE_FBS_HEADER ${TULM_BRIDGE_FBS_DIR}/highlight_result_generated.h)
