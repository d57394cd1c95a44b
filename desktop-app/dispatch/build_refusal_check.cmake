# What the build refuses, shown by compiling a probe source with one macro set
# to each of a few values: the good value builds, and each bad one does not
# and says why (the reason's text is in the compiler's message).
#   cmake -DCXX=<compiler> -DROOT=<source root> -DPROBE=<probe.cpp> -DMACRO=<name>
#         -DGOOD=<value> -DBAD=<value,value,...> -DREASON=<text> -P build_refusal_check.cmake
# The values are texts (the macro is a string literal); BAD's are separated by
# commas, an empty one included.
function(compile value out_rc out_text)
  execute_process(
    COMMAND ${CXX} -std=c++23 -fsyntax-only -I${ROOT} "-D${MACRO}=\"${value}\"" ${PROBE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
compile("${GOOD}" rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROBE} with ${MACRO} `${GOOD}` did not build:\n${text}")
endif()
string(REPLACE "," ";" bad_values "${BAD}")
foreach(bad IN LISTS bad_values)
  compile("${bad}" rc text)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${PROBE} with ${MACRO} `${bad}` built")
  endif()
  string(FIND "${text}" "${REASON}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROBE} with ${MACRO} `${bad}` failed for another reason:\n${text}")
  endif()
endforeach()
