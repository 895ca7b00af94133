# vorn_add_component(<name> <source>...
#                    [VERSION <major[.minor[.patch[.build]]]> DESCRIPTION <text>
#                     [INTERNAL_NAME <text>] [FILE_NAME <stem>] [LANGUAGE <id>]])
#
# Builds a loadable component module <name> (<name>.so / <name>.dll, no "lib"
# prefix) on the script framework. Only load_vorn_client_script is exported.
#
# Version facts: with VERSION and DESCRIPTION the module carries its version
# facts, made from these arguments alone: on Windows a version resource
# (string table <LANGUAGE> + Unicode), elsewhere a read-only record in the
# section ".vorn_version" (readelf -p .vorn_version <name>.so). VERSION needs
# DESCRIPTION (the FileDescription fact has no default), and every other fact
# needs VERSION; a fact named without a value (an empty variable) is refused
# too. Each is a configure error that names vorn_add_component, the component
# and the fact.
#   INTERNAL_NAME  default: <name>
#   FILE_NAME      the file's name without its suffix, default <name>; the
#                  module is written under that name, so the fact and the
#                  file agree (OriginalFilename is <stem>.dll or <stem>.so)
#   LANGUAGE       a Windows language id in hexadecimal, default 0409
#                  (English, United States); the ids known are listed below
# The texts are printable ASCII without double quotes or backslashes.
#
# Linux: the module is linked by the C driver without the C++ runtime, and
# with -z defs, so a component that uses the C++ standard library fails its
# link; the link then says so in one line (component_link.sh).
# Windows, on the kit's toolchain (no MSVC runtime): the module links the
# kit's startup library, vorn::win32_runtime; a source that includes a C++
# standard header (which the toolchain has not) is told why in one line
# (component_compile.sh), and the DLLs it links
# (vorn_string.dll) are copied beside it after the link, so that it loads
# from its build folder with nothing copied by hand.
set(VORN_COMPONENT_FILES_DIR ${CMAKE_CURRENT_LIST_DIR}/component CACHE INTERNAL
    "Templates and scripts vorn_add_component uses")
# The linker version script of a module: the factory is its only export.
set(VORN_COMPONENT_VERSION_SCRIPT ${VORN_COMPONENT_FILES_DIR}/component.map CACHE INTERNAL "")

function(_vorn_check_fact name key value)
  if(value MATCHES "[\"\\\\]" OR value MATCHES "[^ -~]" OR value STREQUAL "")
    message(FATAL_ERROR "vorn_add_component(${name}): ${key} \"${value}\" is empty, or holds a "
                        "double quote, a backslash or a character other than printable ASCII; "
                        "version facts are plain texts")
  endif()
endfunction()

# Writes the version resource (Windows) or the version record (elsewhere) of
# <name> from its facts and adds it to the target.
function(_vorn_component_version_facts name)
  cmake_parse_arguments(fact "" "VERSION;DESCRIPTION;INTERNAL_NAME;FILE_NAME;LANGUAGE" "" ${ARGN})
  if(NOT fact_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "vorn_add_component(${name}): VERSION \"${fact_VERSION}\" is not "
                        "1 to 4 numbers separated by dots (as 1.0.0.1)")
  endif()
  string(REPLACE "." ";" parts "${fact_VERSION}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "vorn_add_component(${name}): VERSION \"${fact_VERSION}\": ${part} is above 65535")
    endif()
  endforeach()
  list(JOIN parts ", " version_text)   # "1, 0, 0, 1", as the resource's own numbers
  list(JOIN parts "," version_numbers)
  if(NOT DEFINED fact_INTERNAL_NAME OR fact_INTERNAL_NAME STREQUAL "")
    set(fact_INTERNAL_NAME ${name})
  endif()
  if(NOT DEFINED fact_FILE_NAME OR fact_FILE_NAME STREQUAL "")
    set(fact_FILE_NAME ${name})
  endif()
  # Language ids the facts may name, with the names the ELF record gives them.
  set(languages
    0409 "English (United States)"
    0809 "English (United Kingdom)"
    0c09 "English (Australia)"
    1009 "English (Canada)"
    0407 "German (Germany)"
    0807 "German (Switzerland)"
    0c07 "German (Austria)"
    040c "French (France)"
    080c "French (Belgium)"
    0410 "Italian (Italy)"
    0413 "Dutch (Netherlands)"
    0c0a "Spanish (Spain)"
    0416 "Portuguese (Brazil)"
    0816 "Portuguese (Portugal)"
    041d "Swedish (Sweden)"
    0414 "Norwegian Bokmal (Norway)"
    0406 "Danish (Denmark)"
    040b "Finnish (Finland)"
    0415 "Polish (Poland)"
    0405 "Czech (Czech Republic)"
    0419 "Russian (Russia)"
    0411 "Japanese (Japan)"
    0804 "Chinese (Simplified, PRC)"
    0412 "Korean (Korea)")
  if(NOT DEFINED fact_LANGUAGE OR fact_LANGUAGE STREQUAL "")
    set(fact_LANGUAGE 0409)
  endif()
  string(TOLOWER "${fact_LANGUAGE}" language)
  list(FIND languages "${language}" at)
  if(at LESS 0 OR NOT language MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "vorn_add_component(${name}): LANGUAGE \"${fact_LANGUAGE}\" is not one of the "
                        "known Windows language ids (0409, 0809, 0407, ...: the table in VornComponent.cmake)")
  endif()
  math(EXPR at "${at} + 1")
  list(GET languages ${at} language_name)
  string(TOUPPER "${language}" language_upper)
  foreach(key DESCRIPTION INTERNAL_NAME FILE_NAME)
    _vorn_check_fact(${name} ${key} "${fact_${key}}")
  endforeach()

  set(VORN_FACT_VERSION_NUMBERS "${version_numbers}")
  set(VORN_FACT_VERSION_TEXT "${version_text}")
  set(VORN_FACT_DESCRIPTION "${fact_DESCRIPTION}")
  set(VORN_FACT_INTERNAL_NAME "${fact_INTERNAL_NAME}")
  set(VORN_FACT_LANGUAGE_ID "0x${language}")
  math(EXPR VORN_FACT_PRIMARY_LANGUAGE "0x${language} & 0x3FF")
  math(EXPR VORN_FACT_SUB_LANGUAGE "0x${language} >> 10")
  set(VORN_FACT_LANGUAGE_TEXT "${language_upper} ${language_name}")
  set(VORN_FACT_STRING_TABLE "${language}04b0")  # the language, then code page 1200 (Unicode)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${fact_FILE_NAME})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_version)
  if(WIN32)
    set(VORN_FACT_FILE_NAME "${fact_FILE_NAME}.dll")
    configure_file(${VORN_COMPONENT_FILES_DIR}/version.rc.in ${out_dir}/version.rc @ONLY)
    target_sources(${name} PRIVATE ${out_dir}/version.rc)
  else()
    set(VORN_FACT_FILE_NAME "${fact_FILE_NAME}${CMAKE_SHARED_MODULE_SUFFIX}")
    configure_file(${VORN_COMPONENT_FILES_DIR}/version_record.cpp.in ${out_dir}/version_record.cpp @ONLY)
    target_sources(${name} PRIVATE ${out_dir}/version_record.cpp)
  endif()
endfunction()

function(vorn_add_component name)
  cmake_parse_arguments(arg "" "VERSION;DESCRIPTION;INTERNAL_NAME;FILE_NAME;LANGUAGE" "" ${ARGN})
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorn_add_component(${name}): no sources")
  endif()
  add_library(${name} MODULE ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES PREFIX "")
  # Debug information in Debug and RelWithDebInfo builds, whatever flags the
  # project set: a crash's or a hang's stack then names functions and lines
  # (vorn-host). On Windows it is a PDB beside the DLL (/Z7 into the objects,
  # /DEBUG for the linker to write it); docs/guide.md says how to keep it
  # for a release.
  if(MSVC)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:/Z7>)
    target_link_options(${name} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:/DEBUG>)
  else()
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g>)
  endif()
  target_link_libraries(${name} PRIVATE vorn::framework vorn::string vorn::plugin_flags)
  if(TARGET vorn_warnings)
    target_link_libraries(${name} PRIVATE vorn_warnings)
  endif()
  # Facts are checked by whether they were given, never by their truth: a
  # DESCRIPTION of "Off" or "0" is a text like any other.
  foreach(key IN LISTS arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "vorn_add_component(${name}): ${key} is given without a value "
                        "(an empty variable?); give its text, or leave ${key} out")
  endforeach()
  set(other_facts "")
  foreach(key DESCRIPTION INTERNAL_NAME FILE_NAME LANGUAGE)
    if(DEFINED arg_${key})
      list(APPEND other_facts ${key})
    endif()
  endforeach()
  if(DEFINED arg_VERSION)
    if(NOT DEFINED arg_DESCRIPTION)
      message(FATAL_ERROR "vorn_add_component(${name}): VERSION ${arg_VERSION} needs DESCRIPTION <text> "
                          "as well: the version facts carry the file's description (FileDescription), "
                          "which has no default")
    endif()
    _vorn_component_version_facts(${name} VERSION "${arg_VERSION}" DESCRIPTION "${arg_DESCRIPTION}"
      INTERNAL_NAME "${arg_INTERNAL_NAME}" FILE_NAME "${arg_FILE_NAME}" LANGUAGE "${arg_LANGUAGE}")
  elseif(other_facts)
    list(JOIN other_facts ", " other_facts)
    message(FATAL_ERROR "vorn_add_component(${name}): ${other_facts} without VERSION: "
                        "version facts need VERSION <major[.minor[.patch[.build]]]>")
  endif()
  if(WIN32)
    # The kit's startup in place of the MSVC runtime's (the kit's toolchain).
    if(TARGET vorn::win32_runtime)
      target_link_libraries(${name} PRIVATE vorn::win32_runtime)
    endif()
    # The toolchain has no C++ standard library headers: a source that
    # includes one is told why in one line (component_compile.sh, a POSIX
    # shell script: where the build runs on a Unix host).
    if(VORN_WIN32_NO_CRT AND CMAKE_HOST_UNIX AND CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
      set_target_properties(${name} PROPERTIES
        RULE_LAUNCH_COMPILE "sh ${VORN_COMPONENT_FILES_DIR}/component_compile.sh ${name}")
    endif()
    # Windows looks for a DLL's imports beside it: the DLLs it links
    # (vorn_string.dll) are copied there after each link.
    set(dlls "$<TARGET_RUNTIME_DLLS:${name}>")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E "$<IF:$<BOOL:${dlls}>,copy_if_different,true>" ${dlls} "$<TARGET_FILE_DIR:${name}>"
      COMMAND_EXPAND_LISTS
      VERBATIM)
  else()
    # Linked by the C driver, through component_link.sh: it takes the C++
    # runtime off the link line (CMake adds it for C++ sources) and explains
    # a link that fails for want of it.
    set_target_properties(${name} PROPERTIES
      LINKER_LANGUAGE C
      RULE_LAUNCH_LINK "sh ${VORN_COMPONENT_FILES_DIR}/component_link.sh ${name}"
      BUILD_RPATH "$ORIGIN"
      INSTALL_RPATH "$ORIGIN")
    target_link_options(${name} PRIVATE
      "LINKER:-z,defs"
      "LINKER:--version-script=${VORN_COMPONENT_FILES_DIR}/component.map")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${VORN_COMPONENT_FILES_DIR}/component.map)
  endif()
endfunction()
