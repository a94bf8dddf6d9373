# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS). CPack's .deb lists every
# parent folder of its files, /opt among them: dpkg then takes /opt for the package's own and
# removes it with the package when nothing else is in it. The .deb's data archive keeps only
# what is ours below /opt; the maintainer script makes /opt on a system that lacks it.
cmake_policy(SET CMP0057 NEW)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

find_program(python NAMES python3 REQUIRED)

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${output}")
    endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    get_filename_component(work "${deb}" DIRECTORY)
    set(work "${work}/repack")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    run(ar x "${deb}")
    file(GLOB members RELATIVE "${work}" "${work}/*")
    list(SORT members)
    if(NOT members STREQUAL "control.tar.gz;data.tar.gz;debian-binary")
        message(FATAL_ERROR "unexpected members in ${deb}: ${members}")
    endif()
    run(gzip -d data.tar.gz)
    run("${python}" "${CMAKE_CURRENT_LIST_DIR}/tar-without-entries" data.tar data-own.tar ./opt/)
    file(RENAME "${work}/data-own.tar" "${work}/data.tar")
    run(gzip -9n data.tar)
    file(REMOVE "${deb}")
    # The members in the order dpkg requires.
    run(ar rcD "${deb}" debian-binary control.tar.gz data.tar.gz)
    file(REMOVE_RECURSE "${work}")
endforeach()
