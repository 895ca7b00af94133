# vorn_add_component(NAME SOURCES...)
#   Builds a loadable component module NAME (NAME.so / NAME.dll, no "lib"
#   prefix) on the script framework. Only load_vorn_client_script is exported.
function(vorn_add_component name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE vorn::framework vorn::string vorn::plugin_flags)
  if(TARGET vorn_warnings)
    target_link_libraries(${name} PRIVATE vorn_warnings)
  endif()
  if(NOT WIN32)
    # Link with the C driver: the module must not depend on libstdc++.
    set_target_properties(${name} PROPERTIES
      LINKER_LANGUAGE C
      BUILD_RPATH "$ORIGIN"
      INSTALL_RPATH "$ORIGIN")
    target_link_options(${name} PRIVATE
      "LINKER:-z,defs"
      "LINKER:--version-script=${VORN_COMPONENT_VERSION_SCRIPT}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${VORN_COMPONENT_VERSION_SCRIPT})
  endif()
endfunction()
set(VORN_COMPONENT_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/component.map CACHE INTERNAL "")

# Modules and the string library link C++ objects with the C driver; CMake
# would still add the C++ compiler's implicit libraries (-lstdc++) for them.
# Drop those, so that any use of the C++ runtime fails the link (-z defs)
# instead of loading a C++ runtime into the host. (Targets linked by the C++
# driver get their runtime from the driver, unaffected by this.)
if(NOT WIN32)
  set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
endif()
