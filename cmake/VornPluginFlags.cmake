# Plug-in code (string library, framework, components) runs inside somebody
# else's host: C runtime only, no exceptions, no RTTI, no C++ runtime pulled in.
add_library(vorn_plugin_flags INTERFACE)
if(MSVC)
  target_compile_options(vorn_plugin_flags INTERFACE /GR- /EHs-c-)
else()
  target_compile_options(vorn_plugin_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
endif()
set_target_properties(vorn_plugin_flags PROPERTIES EXPORT_NAME plugin_flags)
add_library(vorn::plugin_flags ALIAS vorn_plugin_flags)
