# Installs the kit as a CMake package, so that a component is built outside
# this tree the same way as inside it:
#
#   find_package(VornScriptKit REQUIRED)
#   vorn_add_component(my_script my_script.cpp VERSION 1.0 DESCRIPTION "My script")
#   vorn_add_scenario_test(NAME my_script.roads MODULE my_script SCENARIOS roads.scenario)
#
# The package gives vorn::string, vorn::framework, vorn::boundary,
# vorn::plugin_flags, on the windows-x86 toolchain vorn::win32_runtime (the
# startup in place of the MSVC runtime's), with vorn-host vorn::vorn-host, and
# the functions vorn_add_component and vorn_add_scenario_test. The toolchain
# files are installed beside the package (toolchains/), for a build outside
# this tree.
include(CMakePackageConfigHelpers)

set(_vorn_pkg_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VornScriptKit)

set_target_properties(vorn_warnings PROPERTIES EXPORT_NAME warnings)
set(_vorn_kit_targets vorn_string vorn_boundary vorn_framework vorn_plugin_flags vorn_warnings)
if(TARGET vorn_win32_runtime)
  list(APPEND _vorn_kit_targets vorn_win32_runtime)
endif()
install(TARGETS ${_vorn_kit_targets}
  EXPORT VornScriptKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/string/include/ ${PROJECT_SOURCE_DIR}/framework/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VornScriptKitTargets NAMESPACE vorn:: DESTINATION ${_vorn_pkg_dir})

# What the package tells a consumer about the build it came from.
if(WIN32)
  set(VORN_KIT_PLATFORM Windows)
else()
  set(VORN_KIT_PLATFORM ${CMAKE_SYSTEM_NAME})
endif()
set(VORN_KIT_POINTER_SIZE ${CMAKE_SIZEOF_VOID_P})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VornScriptKitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfig.cmake
  INSTALL_DESTINATION ${_vorn_pkg_dir})
# Any pointer size: the package itself refuses a build for another platform
# or pointer size, in one line naming the toolchain file to use.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/VornComponent.cmake
  ${PROJECT_SOURCE_DIR}/host/VornScenario.cmake
  ${PROJECT_SOURCE_DIR}/host/check_run.cmake
  ${PROJECT_SOURCE_DIR}/host/wine_session.sh
  DESTINATION ${_vorn_pkg_dir})
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/component ${CMAKE_CURRENT_LIST_DIR}/toolchains
  DESTINATION ${_vorn_pkg_dir})
unset(_vorn_pkg_dir)
unset(_vorn_kit_targets)

# The Windows kit as one ZIP (cpack -G ZIP in a windows-x86 build): the kit
# above, with vorn-host.exe and vorn-relay.exe from VORN_WINDOWS_HOST_DIR (a
# MinGW-w64 build's bin/, such as the default build's windows-relay/bin), so
# that it builds and validates components on its own, and the worked example
# in example/.
if(WIN32 AND VORN_WIN32_NO_CRT)
  set(VORN_WINDOWS_HOST_DIR "" CACHE PATH
      "Folder of vorn-host.exe and vorn-relay.exe (a MinGW-w64 build's bin/), installed with the Windows kit")
  if(VORN_WINDOWS_HOST_DIR)
    install(PROGRAMS ${VORN_WINDOWS_HOST_DIR}/vorn-host.exe ${VORN_WINDOWS_HOST_DIR}/vorn-relay.exe
      DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  # The worked example, to build against the kit where it was unpacked
  # (CMakePresets.json) and to validate on Windows (validate.cmd).
  set(_vorn_example ${PROJECT_SOURCE_DIR}/tests/package/mute_button)
  install(FILES ${_vorn_example}/CMakeLists.txt ${_vorn_example}/mute_button.cpp
    ${_vorn_example}/mute_roads.scenario ${_vorn_example}/p1.vorn_ui
    ${CMAKE_CURRENT_LIST_DIR}/windows_example/CMakePresets.json
    ${CMAKE_CURRENT_LIST_DIR}/windows_example/validate.cmd
    DESTINATION example)
  unset(_vorn_example)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME vorn-script-kit)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME vorn-script-kit-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
endif()
