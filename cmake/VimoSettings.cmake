# Build-time values of the product, in one place for the plug-in and the installer.
set(VIMO_SERVICE_PUBLIC_URL "https://cloud.vimo3d.example" CACHE STRING
    "Public HTTPS address of the 3D service (scheme and host only), shown by the installer and the settings dialog")
set(VIMO_API_KEY_PREFIX "vimo_sk_" CACHE STRING
    "Prefix of the service's API keys, shown in the plug-in's settings dialog")
# the script runs with -ExecutionPolicy Bypass as whoever exports: its folder must be one that
# only administrators can write; a build tree still holding the earlier default takes the new one
if(VIMO_DEFAULT_BRIDGE_SCRIPT STREQUAL "C:\\\\VIMO\\\\bridge\\\\vimo-export.ps1")
  unset(VIMO_DEFAULT_BRIDGE_SCRIPT CACHE)
endif()
set(VIMO_DEFAULT_BRIDGE_SCRIPT "C:\\\\Program Files\\\\VIMO\\\\bridge\\\\vimo-export.ps1"
    CACHE STRING
    "Built-in default of the bridge_script setting (C string literal body)")
# one version for vimo.plg and vimo-opt.exe: their version resources and the plug-in's log
set(VIMO_VERSION "1.0.0" CACHE STRING "Version of the plug-in and the optimizer: major.minor.patch")
if(NOT VIMO_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VIMO_VERSION must be major.minor.patch, not ${VIMO_VERSION}")
endif()
set(VIMO_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vimo_version.h.in
               ${CMAKE_BINARY_DIR}/generated/vimo_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vimo_build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/vimo_build_config.h @ONLY)
