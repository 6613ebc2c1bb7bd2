# SPDX-License-Identifier: GPL-3.0-or-later
# Installing Korvane, two ways:
#   component "korvane":  the system install the .deb is made from (cpack -G DEB, see
#                         scripts/make-deb.sh): /usr/bin/Korvane, the helper, menu entry, icons,
#                         example profile, man pages, polkit action.
#   component "portable": the folder that goes onto a stick (scripts/make-portable.sh): the
#                         program and helper with every library they need but glibc's own, Qt's
#                         platform plugins, qt.conf, the CJK font, the launcher and a README.
include(GNUInstallDirs)
set(KORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(NOT DEFINED KORVANE_HELPER_INSTALL_PATH)
  set(KORVANE_HELPER_INSTALL_PATH "${CMAKE_INSTALL_PREFIX}/libexec/korvane/korvane-raw"
      CACHE STRING "where the installed package puts korvane-raw (Korvane looks there)")
endif()

set(korvane_programs Korvane)
if(TARGET korvane-raw)
  list(APPEND korvane_programs korvane-raw)
endif()

# $ORIGIN/lib as DT_RPATH, not DT_RUNPATH: the loader uses the program's DT_RPATH for the
# dependencies of its dependencies and of plugins too, so Qt's libraries find theirs in lib/.
# The system install takes the path out again.
# The folder's helper is linked statically (it runs from a private copy, away from lib/): Korvane
# only.
set_target_properties(Korvane PROPERTIES INSTALL_RPATH "\$ORIGIN/lib")
target_link_options(Korvane PRIVATE "-Wl,--disable-new-dtags")

# ---- system install (.deb) --------------------------------------------------------------------
install(TARGETS Korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvane)
install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Korvane\")"
        COMPONENT korvane)
if(TARGET korvane-raw)
  get_filename_component(korvane_helper_dir "${KORVANE_HELPER_INSTALL_PATH}" DIRECTORY)
  get_filename_component(korvane_helper_name "${KORVANE_HELPER_INSTALL_PATH}" NAME)
  # As a target, so that the build tree's padded search path is not carried along: a helper
  # that runs as root must not look for libraries anywhere but the system's places.
  install(TARGETS korvane-raw RUNTIME DESTINATION ${korvane_helper_dir} COMPONENT korvane)
  install(CODE "
    set(helper \"\$ENV{DESTDIR}${korvane_helper_dir}/$<TARGET_FILE_NAME:korvane-raw>\")
    file(RPATH_REMOVE FILE \"\${helper}\")
    if(NOT \"$<TARGET_FILE_NAME:korvane-raw>\" STREQUAL \"${korvane_helper_name}\")
      file(RENAME \"\${helper}\" \"\$ENV{DESTDIR}${KORVANE_HELPER_INSTALL_PATH}\")
    endif()" COMPONENT korvane)
endif()

configure_file(${KORVANE_PACKAGING_DIR}/org.korvane.raw.policy.in
               ${CMAKE_BINARY_DIR}/packaging/org.korvane.raw.policy @ONLY)
# The man pages' headers and the portable folder's README carry the project's version.
foreach(source IN ITEMS Korvane.1 korvane-raw.1 README.txt)
  configure_file(${KORVANE_PACKAGING_DIR}/${source} ${CMAKE_BINARY_DIR}/packaging/${source} @ONLY)
endforeach()
# The changelog is history: its newest entry must be this version, or lintian and dpkg disagree
# with the program about what is installed.
file(STRINGS ${KORVANE_PACKAGING_DIR}/changelog korvane_changelog_top LIMIT_COUNT 1)
if(NOT korvane_changelog_top MATCHES "^korvane \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "packaging/changelog's newest entry is not ${PROJECT_VERSION}: "
                      "${korvane_changelog_top}")
endif()
file(COPY ${KORVANE_PACKAGING_DIR}/changelog DESTINATION ${CMAKE_BINARY_DIR}/packaging)
# Man pages and the changelog compressed as Debian wants them (no timestamp in the gzip header).
set(korvane_gzipped "")
foreach(source IN ITEMS Korvane.1 korvane-raw.1 changelog)
  set(out ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/${source} > ${out}
    DEPENDS ${KORVANE_PACKAGING_DIR}/${source} VERBATIM)
  list(APPEND korvane_gzipped ${out})
endforeach()
add_custom_target(korvane_package_files ALL DEPENDS ${korvane_gzipped})

install(FILES ${KORVANE_PACKAGING_DIR}/korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvane)
foreach(size IN ITEMS 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/${size}/korvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT korvane)
endforeach()
install(FILES ${KORVANE_PACKAGING_DIR}/Korvane.ini DESTINATION ${KORVANE_CONFIG_DIR}
        COMPONENT korvane)
install(FILES ${CMAKE_BINARY_DIR}/packaging/Korvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane)
if(TARGET korvane-raw)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/korvane-raw.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/org.korvane.raw.policy
          DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions COMPONENT korvane)
endif()
install(FILES ${KORVANE_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane COMPONENT korvane)
# The static helper's override; the package build links it dynamically and needs none.
if(NOT KORVANE_SYSTEM_ZLIB)
  install(FILES ${KORVANE_PACKAGING_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvane COMPONENT korvane)
endif()

# ---- portable folder --------------------------------------------------------------------------
install(TARGETS ${korvane_programs} RUNTIME_DEPENDENCY_SET korvane_portable_libs
        RUNTIME DESTINATION . COMPONENT portable)

# Qt's plugins load at run time, so no link names them: each is added to the dependency set by
# hand, wrapped as an imported module (Debian's Qt 6.4 has no CMake targets for most of them).
set(korvane_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(korvane_plugin_files
    platforms/libqxcb.so
    platforms/libqwayland-generic.so
    platforms/libqwayland-egl.so
    wayland-shell-integration/libxdg-shell.so
    wayland-decoration-client/libbradient.so
    wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
    platforminputcontexts/libcomposeplatforminputcontextplugin.so
    platforminputcontexts/libibusplatforminputcontextplugin.so)
set(korvane_missing_plugins "")
foreach(file IN LISTS korvane_plugin_files)
  if(NOT EXISTS ${korvane_qt_plugins}/${file})
    list(APPEND korvane_missing_plugins ${file})
    continue()
  endif()
  get_filename_component(kind ${file} DIRECTORY)
  string(MAKE_C_IDENTIFIER "korvane_plugin_${file}" target)
  add_library(${target} MODULE IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${korvane_qt_plugins}/${file})
  install(IMPORTED_RUNTIME_ARTIFACTS ${target} RUNTIME_DEPENDENCY_SET korvane_portable_libs
          LIBRARY DESTINATION plugins/${kind} COMPONENT portable)
endforeach()
if(korvane_missing_plugins)
  message(STATUS "Portable folder: Qt plugins not found (install qt6-wayland, "
                 "qt6-qpa-plugins): ${korvane_missing_plugins}")
endif()

# Everything they link against except glibc's core, which must match the host's kernel and
# loader, and the kernel's vDSO.
install(RUNTIME_DEPENDENCY_SET korvane_portable_libs DESTINATION lib COMPONENT portable
  PRE_EXCLUDE_REGEXES
    "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so"
    "^librt\\.so" "^libresolv\\.so" "^libutil\\.so" "^libanl\\.so"
  POST_EXCLUDE_REGEXES
    "/ld-linux[^/]*$" "/libc\\.so[^/]*$" "/libm\\.so[^/]*$" "/libdl\\.so[^/]*$"
    "/libpthread\\.so[^/]*$" "/librt\\.so[^/]*$" "/libresolv\\.so[^/]*$" "/libutil\\.so[^/]*$"
    "/libanl\\.so[^/]*$")
install(CODE "set(DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib\")
  include(\"${KORVANE_PACKAGING_DIR}/flatten-libraries.cmake\")" COMPONENT portable)

# Qt's own words (standard buttons, file dialogs) in Chinese, for a machine without Qt's
# translations: Korvane looks in translations/ beside itself first.
set(korvane_qt_translation "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_zh_CN.qm")
set(korvane_bundled_sources ${OPENSSL_CRYPTO_LIBRARY})
if(EXISTS ${korvane_qt_translation})
  install(FILES ${korvane_qt_translation} DESTINATION translations COMPONENT portable)
  list(APPEND korvane_bundled_sources ${korvane_qt_translation})
else()
  message(STATUS "Portable folder: ${korvane_qt_translation} not found (install "
                 "qt6-translations-l10n); Qt's buttons will read in English")
endif()

# What the folder carries of other packages that no library lookup finds (linked in statically,
# or data files): scripts/make-portable.sh adds the licences of their packages as well.
string(REPLACE ";" "\n" korvane_bundled_lines "${korvane_bundled_sources}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/bundled-sources.txt "${korvane_bundled_lines}\n")

install(FILES ${KORVANE_PACKAGING_DIR}/qt.conf ${CMAKE_BINARY_DIR}/packaging/README.txt
        ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT portable)
install(PROGRAMS ${KORVANE_PACKAGING_DIR}/korvane.sh DESTINATION . COMPONENT portable)
set(korvane_font /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
set(korvane_font_copyright /usr/share/doc/fonts-wqy-microhei/copyright)
if(EXISTS ${korvane_font})
  install(FILES ${korvane_font} DESTINATION fonts COMPONENT portable)
  install(FILES ${korvane_font_copyright} DESTINATION fonts RENAME wqy-microhei.copyright
          COMPONENT portable)
else()
  message(STATUS "Portable folder: ${korvane_font} not found (install fonts-wqy-microhei)")
endif()

# ---- the .deb ---------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane developers")
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@korvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tests the USB flash drive it is started from")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane shows a USB stick's facts, judges four everyday kinds of file\n"
    "work against speed thresholds, measures write and read speed for eleven\n"
    "block sizes and scans the raw device for bad blocks without losing the\n"
    "data on it. Its window is in Chinese.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Only the system install goes into the package, never the portable folder.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Korvane;korvane;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVANE_MAKER_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The windows are laid out for this font, and Qt's own words come in Chinese from Qt's
# translations; pkexec starts the helper for a user who is not root.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
configure_file(${KORVANE_PACKAGING_DIR}/conffiles.in ${CMAKE_BINARY_DIR}/packaging/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
