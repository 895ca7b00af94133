# Installs the kit as a CMake package, so that a component is built outside
# this tree the same way as inside it:
#
#   find_package(VornScriptKit REQUIRED)
#   vorn_add_component(my_script my_script.cpp)
#
# The package gives vorn::string, vorn::framework, vorn::plugin_flags and the
# function vorn_add_component.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_vorn_pkg_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VornScriptKit)

set_target_properties(vorn_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS vorn_string vorn_framework vorn_plugin_flags vorn_warnings
  EXPORT VornScriptKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/string/include/ ${PROJECT_SOURCE_DIR}/framework/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VornScriptKitTargets NAMESPACE vorn:: DESTINATION ${_vorn_pkg_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VornScriptKitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfig.cmake
  INSTALL_DESTINATION ${_vorn_pkg_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VornScriptKitConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/VornComponent.cmake
  ${CMAKE_CURRENT_LIST_DIR}/component.map
  DESTINATION ${_vorn_pkg_dir})
unset(_vorn_pkg_dir)
