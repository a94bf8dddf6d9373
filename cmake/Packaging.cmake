# Install rules and the two packages CPack makes from them (`cmake --build <dir> --target package`,
# or scripts/package):
#   tulm-note_<version>+<build>_amd64.deb            the "setup" package, installed under /opt/tulm-note
#   tulm-note-<version>+<build>-linux-x86_64.tar.gz  the "portable" package, run from where it is unpacked
# Both hold the same program folder; only distribution.txt (what the update check downloads next)
# differs. The .deb adds the launcher, desktop entry, icons and Debian's documentation files.
#
# What the program loads from disk at run time, all beside the executable: the core library
# (by path), the web-engine module (by path), and the image codec module, typst and the font
# cutter (all beside the core library). Everything else
# is compiled into its resources.

set(TULM_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer field of the Debian package (empty: the developers at TULM_CONTACT_EMAIL)")
# Debian asks for a mail address. Without the maker's contact address the package names one in
# the reserved .invalid domain, which reaches no one, rather than an address someone may own.
if(NOT TULM_PACKAGE_MAINTAINER)
    if(TULM_CONTACT_EMAIL)
        set(TULM_PACKAGE_MAINTAINER "Tulm Note developers <${TULM_CONTACT_EMAIL}>")
    else()
        set(TULM_PACKAGE_MAINTAINER "Tulm Note developers <maintainers@tulm-note.invalid>")
    endif()
endif()
set(TULM_INSTALL_DIR /opt/tulm-note)
# The update check orders releases by version, then build number; the .deb's version does too,
# so the installer takes a rebuilt package of the same version as the newer one.
set(TULM_DEBIAN_VERSION "${PROJECT_VERSION}+${TULM_BUILD_NUMBER}")

# The program folder: "." is the install prefix, /opt/tulm-note in the .deb and the archive's
# top folder in the .tar.gz.
set_target_properties(tulm-note PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tulm-note core_lib_quodo_app core_lib_quodo_app_images tulm_web_engine
                tulm-font-cut
        RUNTIME DESTINATION . COMPONENT app
        LIBRARY DESTINATION . COMPONENT app)
if(TARGET tulm_typst)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/typst DESTINATION . COMPONENT app)
endif()

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
foreach(variant setup portable)
    file(MAKE_DIRECTORY ${packaging_out}/${variant})
    file(WRITE ${packaging_out}/${variant}/distribution.txt "${variant}\n")
    install(FILES ${packaging_out}/${variant}/distribution.txt DESTINATION . COMPONENT ${variant})
endforeach()

# The .deb's integration with the system: absolute destinations, staged by CPack under DESTDIR.
file(CREATE_LINK ${TULM_INSTALL_DIR}/tulm-note ${packaging_out}/tulm-note SYMBOLIC)
install(FILES ${packaging_out}/tulm-note DESTINATION /usr/bin COMPONENT setup)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tulm-note.desktop
        DESTINATION /usr/share/applications COMPONENT setup)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tulm-note.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT setup)

# The icon's bitmaps are drawn from the SVG at build time, when rsvg-convert is there
# (scripts/package installs it); a build without it makes no .deb.
find_program(TULM_RSVG_CONVERT rsvg-convert)
if(TULM_RSVG_CONVERT)
    set(icons "")
    foreach(size 16 22 24 32 48 64 128 256 512)
        set(png ${packaging_out}/icons/${size}x${size}/tulm-note.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
            COMMAND ${TULM_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                    ${PROJECT_SOURCE_DIR}/packaging/tulm-note.svg
            DEPENDS ${PROJECT_SOURCE_DIR}/packaging/tulm-note.svg
            COMMENT "Drawing the ${size} px application icon")
        list(APPEND icons ${png})
        install(FILES ${png} DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps
                COMPONENT setup)
    endforeach()
    add_custom_target(tulm_package_icons ALL DEPENDS ${icons})
else()
    set(TULM_PACKAGE_ICONS_MISSING TRUE)
endif()

# Debian's documentation files: the copyright, a compressed changelog and the manual page (no
# time stamp inside the archives, so the same sources give the same files).
string(TIMESTAMP TULM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_out}/changelog.gz
    COMMAND gzip -9nc ${packaging_out}/changelog > ${packaging_out}/changelog.gz
    DEPENDS ${packaging_out}/changelog
    COMMENT "Compressing the Debian changelog")
add_custom_command(OUTPUT ${packaging_out}/tulm-note.1.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/tulm-note.1 > ${packaging_out}/tulm-note.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/tulm-note.1
    COMMENT "Compressing the manual page")
add_custom_target(tulm_package_docs ALL
                  DEPENDS ${packaging_out}/changelog.gz ${packaging_out}/tulm-note.1.gz)
install(FILES ${packaging_out}/tulm-note.1.gz DESTINATION /usr/share/man/man1 COMPONENT setup)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_out}/changelog.gz
        DESTINATION /usr/share/doc/tulm-note COMPONENT setup)
# The archive carries the same notices in its top folder.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT
        COMPONENT portable)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME tulm-note COMPONENT setup)

set(CPACK_PACKAGE_NAME tulm-note)
set(CPACK_PACKAGE_VENDOR "Tulm Note developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown notes: write, organise, preview, export, publish")
set(CPACK_PACKAGE_DESCRIPTION
    "Tulm Note is a native desktop application for writing, organising,\n\
previewing, exporting and publishing notes in plain Markdown: spaces and\n\
tags, search as you type, a highlighting editor with commands, a live\n\
preview, PDF export and publishing of notes as sites.")
set(CPACK_PACKAGE_CONTACT "${TULM_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Only the generators' own component lists (the per-generator file) take effect.
set(CPACK_COMPONENTS_ALL app setup portable)
set(CPACK_PROJECT_CONFIG_FILE ${packaging_out}/cpack_generator_settings.cmake)
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack_generator_settings.cmake.in
               ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

set(CPACK_PACKAGING_INSTALL_PREFIX ${TULM_INSTALL_DIR})
# The file names carry the package's version, build number included: two builds of one version
# are two files.
set(CPACK_DEBIAN_FILE_NAME "tulm-note_${TULM_DEBIAN_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_NAME tulm-note)
set(CPACK_DEBIAN_PACKAGE_VERSION ${TULM_DEBIAN_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TULM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/preinst)
# The data archive leaves /opt out: the package owns /opt/tulm-note, not /opt.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_post_build.cmake)
# Loaded at run time, so shlibdeps cannot see them: the CJK faces PDF export and the interface
# use, image format plugins and the platform plugins (which Qt's GUI library only recommends).
# The Secret Service client and the web engine's helper process come with the libraries that
# shlibdeps finds (libsecret, the web engine's symbols file).
set(run_time_depends fonts-noto-cjk qt6-image-formats-plugins qt6-qpa-plugins)
list(JOIN run_time_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# A Secret Service provider keeps the sharing and deploy tokens; desktops bring their own. Qt's
# own catalogues translate its standard dialogs' buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | org.freedesktop.secrets, qt6-translations-l10n")
if(TULM_HOME_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TULM_HOME_URL}")
endif()
set(CPACK_ARCHIVE_FILE_NAME "tulm-note-${TULM_DEBIAN_VERSION}-linux-x86_64")
set(CPACK_PACKAGE_FILE_NAME "tulm-note-${TULM_DEBIAN_VERSION}-linux-x86_64")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
cpack_add_component(app REQUIRED)
cpack_add_component(setup)
cpack_add_component(portable)
