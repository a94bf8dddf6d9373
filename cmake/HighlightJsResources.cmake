# highlight.js for fenced-code highlighting, bundled into the application's resources at build
# time as ":/highlightjs/core.js" and ":/highlightjs/languages/<grammar>.js". The files come
# from the npm package that scripts/setup installs into third_party/npm (ignored by git); rcc
# reads them from there, so nothing of highlight.js is ever copied into the source tree.
#
# Included from the top-level CMakeLists.txt; the resources are attached to tulm_services once the
# whole tree has been read (the library is defined in src/).

# The grammars the editor offers (the alias table lives in highlight_js_engine.cpp).
set(TULM_HIGHLIGHTJS_GRAMMARS
    bash shell basic cmake cpp css diff dockerfile dos go graphql ini java javascript json lua
    makefile matlab nginx pgsql php plaintext powershell protobuf python r rust scss sql latex
    typescript vbscript xml yaml markdown)
set(TULM_HIGHLIGHTJS_DIR "${CMAKE_CURRENT_LIST_DIR}/../third_party/npm/node_modules/highlight.js")

function(tulm_add_highlightjs_resources target)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core Qml)
    get_filename_component(package "${TULM_HIGHLIGHTJS_DIR}" ABSOLUTE)
    set(lib "${package}/lib")
    if(NOT EXISTS "${lib}/core.js")
        message(FATAL_ERROR
            "highlight.js is missing (${lib}/core.js does not exist). "
            "Run scripts/setup to install it, then configure again.")
    endif()

    set(files "${lib}/core.js")
    set(qrc_entries "        <file alias=\"core.js\">${lib}/core.js</file>\n")
    foreach(grammar IN LISTS TULM_HIGHLIGHTJS_GRAMMARS)
        set(file "${lib}/languages/${grammar}.js")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "The highlight.js grammar ${file} is missing. Run scripts/setup.")
        endif()
        list(APPEND files "${file}")
        string(APPEND qrc_entries
            "        <file alias=\"languages/${grammar}.js\">${file}</file>\n")
    endforeach()

    tulm_bundle_qrc(${target} tulm_highlightjs "${CMAKE_BINARY_DIR}/highlightjs_resources"
                    "/highlightjs" "${qrc_entries}" "${files}"
                    "Bundling highlight.js into the application's resources")
    target_link_libraries(${target} PUBLIC Qt6::Qml)
endfunction()

cmake_language(DEFER CALL tulm_add_highlightjs_resources tulm_services)
