# Install layout (cmake --install, `make install`):
#   <prefix>/lib/vorena-desktop/vorena-desktop   the application folder, replaced whole by updates
#   <prefix>/lib/vorena-desktop/vorena-update-swap   swaps an update in with an administrator's rights
#   <prefix>/bin/vorena-desktop                  launcher link into it
#   <prefix>/share/applications/com.vorena.desktop.desktop
#   <prefix>/share/icons/hicolor/<S>x<S>/apps/com.vorena.desktop.png (made from the logo at build time)
#   <prefix>/share/metainfo/com.vorena.desktop.metainfo.xml   the software centre's description
#   <prefix>/share/polkit-1/actions/com.vorena.desktop.update.policy   the administrator prompt of the swap
# The Debian package leaves the swap helper and its polkit action out (packaging/deb.sh).
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(make-icons ${CMAKE_SOURCE_DIR}/packaging/make_icons.cpp)
target_link_libraries(make-icons PRIVATE PkgConfig::GDK_PIXBUF)
set_target_properties(make-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VORENA_ICON_SIZES 16 24 32 48 64 128 256)
set(VORENA_ICONS_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(VORENA_ICONS_STAMP ${CMAKE_BINARY_DIR}/icons.stamp)
add_custom_command(
  OUTPUT ${VORENA_ICONS_STAMP}
  COMMAND make-icons ${CMAKE_SOURCE_DIR}/ui/public/logo.png ${VORENA_ICONS_DIR} com.vorena.desktop ${VORENA_ICON_SIZES}
  COMMAND ${CMAKE_COMMAND} -E touch ${VORENA_ICONS_STAMP}
  DEPENDS make-icons ${CMAKE_SOURCE_DIR}/ui/public/logo.png
  COMMENT "Making the application icons"
  VERBATIM)
add_custom_target(vorena-icons ALL DEPENDS ${VORENA_ICONS_STAMP})

install(TARGETS vorena-desktop vorena-update-swap RUNTIME DESTINATION lib/vorena-desktop)
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(REMOVE "${root}/bin/vorena-desktop")
  file(CREATE_LINK ../lib/vorena-desktop/vorena-desktop "${root}/bin/vorena-desktop" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/vorena-desktop")
]])
install(DIRECTORY ${VORENA_ICONS_DIR} DESTINATION share/icons)
# The entry names the launcher by its absolute path: <prefix>/bin is not always on PATH.
install(CODE "set(VORENA_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/packaging/com.vorena.desktop.desktop.in\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(VORENA_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/vorena-desktop")
  configure_file("${VORENA_DESKTOP_TEMPLATE}" "${root}/share/applications/com.vorena.desktop.desktop" @ONLY)
  message(STATUS "Installing: ${root}/share/applications/com.vorena.desktop.desktop")
]])

install(CODE "set(VORENA_PACKAGING_DIR \"${CMAKE_SOURCE_DIR}/packaging\")")
install(CODE "set(VORENA_VERSION \"${PROJECT_VERSION}\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  string(TIMESTAMP VORENA_RELEASE_DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH when set
  configure_file("${VORENA_PACKAGING_DIR}/com.vorena.desktop.metainfo.xml.in"
                 "${root}/share/metainfo/com.vorena.desktop.metainfo.xml" @ONLY)
  # pkexec names the helper by its installed path.
  set(VORENA_SWAP_HELPER "${CMAKE_INSTALL_PREFIX}/lib/vorena-desktop/vorena-update-swap")
  configure_file("${VORENA_PACKAGING_DIR}/com.vorena.desktop.update.policy.in"
                 "${root}/share/polkit-1/actions/com.vorena.desktop.update.policy" @ONLY)
  message(STATUS "Installing: ${root}/share/metainfo/com.vorena.desktop.metainfo.xml")
  message(STATUS "Installing: ${root}/share/polkit-1/actions/com.vorena.desktop.update.policy")
]])
