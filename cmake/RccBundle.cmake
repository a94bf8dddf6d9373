# Compiles a list of <file> entries into a resource source with rcc and links it into
# `target`. rcc runs here rather than through qt_add_resources: the libraries live in another
# folder, and a plain generated source with a custom target is what CMake can hand across.
# The code refers to the initialiser (Q_INIT_RESOURCE(<name>)), so the static library's object
# is always linked.
function(tulm_bundle_qrc target name out_dir prefix entries files comment)
    set(qrc "${out_dir}/${name}.qrc")
    set(qrc_text "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"${prefix}\">\n")
    string(APPEND qrc_text "${entries}" "    </qresource>\n</RCC>\n")
    file(CONFIGURE OUTPUT "${qrc}" CONTENT "${qrc_text}" @ONLY)

    set(source "${out_dir}/qrc_${name}.cpp")
    add_custom_command(OUTPUT "${source}"
        COMMAND Qt6::rcc --name ${name} --output "${source}" "${qrc}"
        DEPENDS "${qrc}" ${files} Qt6::rcc
        COMMENT "${comment}"
        VERBATIM)
    add_custom_target(${target}_${name} DEPENDS "${source}")
    add_dependencies(${target} ${target}_${name})
    target_sources(${target} PRIVATE "${source}")
endfunction()
