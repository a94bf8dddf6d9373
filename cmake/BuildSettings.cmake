# The build settings the application reads at run time (update host, analytics server) are
# written into one generated source, so changing one rebuilds only that file.

# tulm_add_build_settings(<target>)
function(tulm_add_build_settings target)
    foreach(name TULM_UPDATE_BASE_URL TULM_ANALYTICS_ENDPOINT TULM_ANALYTICS_WEBSITE_ID
                 TULM_ANALYTICS_HOSTNAME TULM_PACKAGE_ID)
        if("${${name}}" MATCHES "[\"\\\\\n]")
            message(FATAL_ERROR "${name} may not contain quotes, backslashes or line breaks")
        endif()
    endforeach()
    set(loopback ${TULM_UPDATE_ALLOW_LOOPBACK_HTTP})
    if("${loopback}" STREQUAL "")
        set(loopback ${TULM_DEVELOPMENT_BUILD})
    endif()
    if(loopback)
        set(TULM_UPDATE_LOOPBACK_CPP true)
    else()
        set(TULM_UPDATE_LOOPBACK_CPP false)
    endif()
    set(output ${CMAKE_BINARY_DIR}/generated/build_settings/build_settings.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/build_settings.cpp.in ${output} @ONLY)
    target_sources(${target} PRIVATE ${output})
endfunction()
