# Plug-in code (string library, framework, components) runs inside somebody
# else's host: C runtime only, no exceptions, no RTTI, no C++ runtime pulled in.
add_library(vorn_plugin_flags INTERFACE)
if(MSVC)
  target_compile_options(vorn_plugin_flags INTERFACE /GR- /EHs-c-)
else()
  target_compile_options(vorn_plugin_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
endif()

# vorn_add_component(NAME SOURCES...)
#   Builds a loadable component module NAME (NAME.so / NAME.dll, no "lib"
#   prefix) on the script framework. Only load_vorn_client_script is exported.
function(vorn_add_component name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE vorn_framework vorn_string vorn_plugin_flags vorn_warnings)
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
