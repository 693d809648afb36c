# The Wayland protocols' client code, generated from their XML at build time: the wlroots
# ones kept in this folder, the others from wayland-protocols. Included by the framework's
# CMakeLists.txt; the target quba_wayland_protocols serves the Wayland driver and the test
# tools that drive a compositor.
pkg_check_modules(QUBA_WL REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_check_modules(QUBA_WL_PROTOCOLS REQUIRED wayland-protocols)
pkg_check_modules(QUBA_WL_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(QUBA_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(QUBA_WL_PROTOCOLS_DIR wayland-protocols pkgdatadir)

set(quba_wl_generated ${CMAKE_BINARY_DIR}/generated/wayland-protocols)
file(MAKE_DIRECTORY ${quba_wl_generated}/wayland)
set(QUBA_WL_PROTOCOL_XML
  ${CMAKE_CURRENT_LIST_DIR}/wlr-layer-shell-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/wlr-input-inhibitor-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/virtual-keyboard-unstable-v1.xml
  ${CMAKE_CURRENT_LIST_DIR}/wlr-virtual-pointer-unstable-v1.xml
  ${QUBA_WL_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${QUBA_WL_PROTOCOLS_DIR}/staging/ext-session-lock/ext-session-lock-v1.xml)
set(quba_wl_protocol_sources)
foreach(xml ${QUBA_WL_PROTOCOL_XML})
  get_filename_component(base ${xml} NAME_WE)
  set(header ${quba_wl_generated}/wayland/${base}-client.h)
  set(code ${quba_wl_generated}/wayland/${base}.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${QUBA_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${QUBA_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND quba_wl_protocol_sources ${header} ${code})
endforeach()
# The generated protocol code, for the core and for the test tools that drive a compositor.
add_library(quba_wayland_protocols STATIC ${quba_wl_protocol_sources})
target_include_directories(quba_wayland_protocols PUBLIC ${quba_wl_generated})
target_link_libraries(quba_wayland_protocols PUBLIC PkgConfig::QUBA_WL)

