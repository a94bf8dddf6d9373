# The note preview page, bundled into the application's resources at build time:
#   :/assets/html-page-pieces/*.html   the page pieces and the screenshot script
#                                      (assets/html-page-pieces)
#   :/assets/web-static/...            what "quodo://web-static/" serves: the stylesheet and page
#                                      scripts (assets/web-static), KaTeX and Prism
# KaTeX and Prism come from the npm packages that scripts/setup installs into third_party/npm
# (ignored by git); rcc reads them from there, and the Prism grammars are joined into one script
# in the build folder, so nothing of either package is copied into the source tree.

set(TULM_PREVIEW_NPM_DIR "${CMAKE_CURRENT_LIST_DIR}/../third_party/npm/node_modules")
set(TULM_PREVIEW_ASSETS_DIR "${CMAKE_CURRENT_LIST_DIR}/../assets")

# Prism grammars in load order: each after the ones it extends.
set(TULM_PRISM_COMPONENTS
    core markup css clike javascript c cpp csharp java kotlin swift objectivec scala dart python
    bash json yaml rust go sql typescript markdown diff ruby markup-templating php lua toml ini
    docker makefile latex powershell scss r matlab graphql protobuf nginx haskell perl)

function(tulm_add_preview_page_resources target)
    get_filename_component(npm "${TULM_PREVIEW_NPM_DIR}" ABSOLUTE)
    get_filename_component(assets "${TULM_PREVIEW_ASSETS_DIR}" ABSOLUTE)
    set(katex "${npm}/katex/dist")
    set(prism "${npm}/prismjs/components")
    if(NOT EXISTS "${katex}/katex.min.js" OR NOT EXISTS "${prism}/prism-core.min.js")
        message(FATAL_ERROR
            "KaTeX or Prism is missing (looked in ${npm}). "
            "Run scripts/setup to install them, then configure again.")
    endif()
    set(out_dir "${CMAKE_BINARY_DIR}/preview_page_resources")
    set(files "")
    set(qrc_entries "")

    file(GLOB pieces CONFIGURE_DEPENDS "${assets}/html-page-pieces/*.html"
                                       "${assets}/html-page-pieces/*.js")
    file(GLOB statics CONFIGURE_DEPENDS "${assets}/web-static/*.css" "${assets}/web-static/*.js")
    foreach(file IN LISTS pieces statics)
        file(RELATIVE_PATH relative "${assets}" "${file}")
        list(APPEND files "${file}")
        string(APPEND qrc_entries "        <file alias=\"assets/${relative}\">${file}</file>\n")
    endforeach()

    file(GLOB katex_fonts "${katex}/fonts/*.woff2")
    foreach(file IN ITEMS "${katex}/katex.min.js" "${katex}/katex.min.css"
                          "${katex}/contrib/auto-render.min.js" LISTS katex_fonts)
        file(RELATIVE_PATH relative "${katex}" "${file}")
        list(APPEND files "${file}")
        string(APPEND qrc_entries
            "        <file alias=\"assets/web-static/katex/${relative}\">${file}</file>\n")
    endforeach()

    set(prism_parts "")
    foreach(component IN LISTS TULM_PRISM_COMPONENTS)
        set(file "${prism}/prism-${component}.min.js")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "The Prism grammar ${file} is missing. Run scripts/setup.")
        endif()
        list(APPEND prism_parts "${file}")
    endforeach()
    set(prism_bundle "${out_dir}/prism-bundle.js")
    add_custom_command(OUTPUT "${prism_bundle}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
        COMMAND ${CMAKE_COMMAND} -E cat ${prism_parts} > "${prism_bundle}"
        DEPENDS ${prism_parts}
        COMMENT "Joining the Prism grammars")
    list(APPEND files "${prism_bundle}")
    string(APPEND qrc_entries
        "        <file alias=\"assets/web-static/prism/prism-bundle.js\">${prism_bundle}</file>\n")

    tulm_bundle_qrc(${target} tulm_preview_page "${out_dir}" "/" "${qrc_entries}" "${files}"
                    "Bundling the preview page into the application's resources")
endfunction()

cmake_language(DEFER CALL tulm_add_preview_page_resources tulm_services)
