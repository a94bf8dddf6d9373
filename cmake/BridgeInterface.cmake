# Both sides of the bridge are generated from interface/core_api.idl at build time, one set of
# files per module of the description; the generator names them.
set(TULM_BRIDGE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/bridge)
set(TULM_BRIDGE_IDL ${CMAKE_SOURCE_DIR}/interface/core_api.idl)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TULM_BRIDGE_IDL})
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/interface/generate_bridge.py --outputs
            ${TULM_BRIDGE_IDL} ${TULM_BRIDGE_GENERATED_DIR}
    OUTPUT_VARIABLE _tulm_bridge_outputs
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" _tulm_bridge_outputs "${_tulm_bridge_outputs}")
list(GET _tulm_bridge_outputs 0 _tulm_bridge_app)
list(GET _tulm_bridge_outputs 1 _tulm_bridge_core)
string(REPLACE "," ";" TULM_BRIDGE_APP_SOURCES "${_tulm_bridge_app}")
string(REPLACE "," ";" TULM_BRIDGE_CORE_SOURCES "${_tulm_bridge_core}")
# The byte layout both sides share (interface/wire_format.h).
add_library(tulm_wire_format INTERFACE)
target_include_directories(tulm_wire_format INTERFACE ${CMAKE_SOURCE_DIR}/interface)
# The FlatBuffers highlight result exchanged through the shared text buffer; flatc generates its
# reader/builder for both sides into one folder that core_impl and tulm_core_bridge both include.
set(TULM_BRIDGE_FBS_SCHEMA ${CMAKE_SOURCE_DIR}/interface/highlight_result.fbs)
set(TULM_BRIDGE_FBS_DIR ${TULM_BRIDGE_GENERATED_DIR}/fbs)
set(TULM_BRIDGE_FBS_HEADER ${TULM_BRIDGE_FBS_DIR}/highlight_result_generated.h)
