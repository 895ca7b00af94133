# Runs vorn-host once and checks its exit code, its output and, when given,
# a golden transcript. Variables: HOST, ARGS (list), EXIT, MATCH (list of
# regular expressions), NOMATCH (list of regular expressions), PRINTABLE (ON
# or empty), GOLDEN (file or empty), ACTUAL (where the output goes).
execute_process(COMMAND ${HOST} ${ARGS}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
file(WRITE ${ACTUAL} "${out}")
message("${out}")
if(err)
  message("--- stderr ---\n${err}")
endif()

set(problems "")
if(NOT "${code}" STREQUAL "${EXIT}")
  string(APPEND problems "exit code ${code}, expected ${EXIT}\n")
endif()
foreach(pattern IN LISTS MATCH)
  if(NOT "${err}${out}" MATCHES "${pattern}")
    string(APPEND problems "the output does not match: ${pattern}\n")
  endif()
endforeach()
foreach(pattern IN LISTS NOMATCH)
  if("${err}${out}" MATCHES "${pattern}")
    string(APPEND problems "the output matches: ${pattern} (\"${CMAKE_MATCH_0}\")\n")
  endif()
endforeach()
# PRINTABLE: no byte of either stream is a control byte but newline (C0, DEL,
# C1 as UTF-8) or a byte that UTF-8 never holds (C0, C1, F5 to FF), read as
# hexadecimal pairs from the start.
if(PRINTABLE)
  file(WRITE ${ACTUAL}.err "${err}")
  foreach(stream ${ACTUAL} ${ACTUAL}.err)
    file(READ ${stream} bytes HEX)
    if(bytes MATCHES "^(..)*(0[0-9b-f]|1[0-9a-f]|7f|c[01]|c2[89][0-9a-f]|f[5-9a-f])")
      string(LENGTH "${CMAKE_MATCH_0}" at)
      math(EXPR at "${at} / 2 - 1")
      string(APPEND problems "${stream} holds bytes that are not printable UTF-8 (the last, "
                             "0x${CMAKE_MATCH_2}, at offset ${at})\n")
    endif()
  endforeach()
endif()
if(GOLDEN)
  if("$ENV{VORN_UPDATE_GOLDEN}" STREQUAL "1")
    file(WRITE ${GOLDEN} "${out}")
    message("wrote ${GOLDEN}")
  elseif(NOT EXISTS ${GOLDEN})
    string(APPEND problems "no golden transcript ${GOLDEN} (run with VORN_UPDATE_GOLDEN=1 to write it)\n")
  else()
    file(READ ${GOLDEN} expected)
    string(REPLACE "\r\n" "\n" expected "${expected}")
    if(NOT "${out}" STREQUAL "${expected}")
      find_program(diff_tool diff)
      if(diff_tool)
        execute_process(COMMAND ${diff_tool} -u ${GOLDEN} ${ACTUAL} OUTPUT_VARIABLE delta)
        message("--- difference from the golden transcript ---\n${delta}")
      endif()
      string(APPEND problems "the transcript differs from ${GOLDEN} (the output is in ${ACTUAL}; "
                             "run with VORN_UPDATE_GOLDEN=1 to accept it)\n")
    endif()
  endif()
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
