# The files the application ships inside its binary: the fonts, the highlight themes, the
# system command definitions and the default command shortcuts. Start-up copies all but the
# shortcuts from ":/assets/..." into the documents folder; the shortcuts are read in place.
#
# The fonts come from npm packages that scripts/setup installs into third_party/npm; they are
# copied under the names the application uses at build time and bundled with the YAML assets
# through a .qrc generated in the build folder. A WOFF file shipped under a .ttf name is unpacked
# and stored uncompressed: the editor's first screen then draws with it without unpacking it.

set(TULM_APP_RESOURCES_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")

function(tulm_add_app_resources target)
    get_filename_component(root "${TULM_APP_RESOURCES_SOURCE_DIR}" ABSOLUTE)
    set(npm_modules "${root}/third_party/npm/node_modules")
    set(assets_dir "${root}/assets")
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/app_resources")

    # Shipped name → file in the npm packages. The Noto Emoji package has no variable font, only
    # static weights; its regular weight stands in under the variable font's name.
    set(font_map
        "PTSerif-Regular.ttf=@expo-google-fonts/pt-serif/400Regular/PTSerif_400Regular.ttf"
        "PTSerif-Bold.ttf=@expo-google-fonts/pt-serif/700Bold/PTSerif_700Bold.ttf"
        "PTSerif-Italic.ttf=@expo-google-fonts/pt-serif/400Regular_Italic/PTSerif_400Regular_Italic.ttf"
        "PTSerif-BoldItalic.ttf=@expo-google-fonts/pt-serif/700Bold_Italic/PTSerif_700Bold_Italic.ttf"
        "SourceCodePro-Regular.otf=source-code-pro/OTF/SourceCodePro-Regular.otf"
        "SourceCodePro-Bold.otf=source-code-pro/OTF/SourceCodePro-Bold.otf"
        "SourceCodePro-It.otf=source-code-pro/OTF/SourceCodePro-It.otf"
        "SourceCodePro-BoldIt.otf=source-code-pro/OTF/SourceCodePro-BoldIt.otf"
        "NotoEmoji-VariableFont_wght.ttf=@expo-google-fonts/noto-emoji/400Regular/NotoEmoji_400Regular.ttf"
        "Iosevka-Regular.ttf=@fontsource/iosevka/files/iosevka-latin-400-normal.woff")

    if(NOT IS_DIRECTORY "${npm_modules}")
        message(FATAL_ERROR
            "The font packages are missing (${npm_modules} does not exist). "
            "Run scripts/setup to install them, then configure again.")
    endif()

    set(qrc_entries "")
    set(font_outputs "")
    foreach(entry IN LISTS font_map)
        string(FIND "${entry}" "=" eq)
        string(SUBSTRING "${entry}" 0 ${eq} name)
        math(EXPR from_start "${eq} + 1")
        string(SUBSTRING "${entry}" ${from_start} -1 from)
        set(source "${npm_modules}/${from}")
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR
                "The font file ${source} is missing. Run scripts/setup to install the font "
                "packages, then configure again.")
        endif()
        set(output "${out_dir}/fonts/${name}")
        if(from MATCHES "\\.woff$" AND name MATCHES "\\.ttf$")
            add_custom_command(OUTPUT "${output}"
                COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}/fonts"
                COMMAND ${Python3_EXECUTABLE} "${root}/cmake/woff_to_sfnt.py" "${source}" "${output}"
                DEPENDS "${source}" "${root}/cmake/woff_to_sfnt.py"
                COMMENT "Unpacking font ${name}"
                VERBATIM)
            set(stored " compression-algorithm=\"none\"")
        else()
            add_custom_command(OUTPUT "${output}"
                COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}/fonts"
                COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${output}"
                DEPENDS "${source}"
                COMMENT "Copying font ${name}"
                VERBATIM)
            set(stored "")
        endif()
        list(APPEND font_outputs "${output}")
        string(APPEND qrc_entries
            "        <file alias=\"assets/fonts/${name}\"${stored}>${output}</file>\n")
    endforeach()

    file(GLOB theme_files CONFIGURE_DEPENDS "${assets_dir}/markdown-theme/*.yaml")
    list(SORT theme_files)
    foreach(theme IN LISTS theme_files)
        get_filename_component(name "${theme}" NAME)
        string(APPEND qrc_entries
            "        <file alias=\"assets/markdown-theme/${name}\">${theme}</file>\n")
    endforeach()
    set(commands_file "${assets_dir}/system_commands.yaml")
    if(NOT EXISTS "${commands_file}")
        message(FATAL_ERROR "The shipped command registry ${commands_file} is missing.")
    endif()
    string(APPEND qrc_entries
        "        <file alias=\"assets/system_commands.yaml\">${commands_file}</file>\n")

    set(shortcuts_file "${assets_dir}/config/default_command_shortcuts.json")
    if(NOT EXISTS "${shortcuts_file}")
        message(FATAL_ERROR "The shipped shortcut defaults ${shortcuts_file} are missing.")
    endif()
    string(APPEND qrc_entries
        "        <file alias=\"assets/config/default_command_shortcuts.json\">${shortcuts_file}</file>\n")

    # The themes the core has built in, listed by the theme picker when the build names no
    # catalogue mirror.
    set(theme_index_file "${assets_dir}/publish/sitrox-publish-themes.json")
    string(APPEND qrc_entries
        "        <file alias=\"assets/publish/sitrox-publish-themes.json\">${theme_index_file}</file>\n")

    # Written only when its text changes, so a re-configure does not re-run rcc.
    set(qrc "${out_dir}/tulm_app_resources.qrc")
    set(qrc_text "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"/\">\n")
    string(APPEND qrc_text "${qrc_entries}" "    </qresource>\n</RCC>\n")
    file(CONFIGURE OUTPUT "${qrc}" CONTENT "${qrc_text}" @ONLY)

    # Fonts make a plain rcc source of several megabytes; the two-pass form writes the data
    # straight into an object file instead of compiling it.
    qt_add_big_resources(resource_objects "${qrc}")
    # rcc reads the fonts in its first pass; they must be copied before it runs.
    add_custom_target(${target}_font_copies DEPENDS ${font_outputs})
    add_dependencies(big_resources_tulm_app_resources ${target}_font_copies)
    # The resources live in a static library: the code refers to their initialiser
    # (Q_INIT_RESOURCE(tulm_app_resources)) so the linker always keeps them.
    target_sources(${target} PRIVATE ${resource_objects})
endfunction()
