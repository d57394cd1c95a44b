# A command row's argument record is checked by the build: a row whose record
# has a page key builds, one whose key is not a lower camel case word (a
# snake_case or capitalised spelling) does not, and says why. Which keys each
# command reads is held by the dispatcher's wire test.
#   cmake -DCXX=<compiler> -DROOT=<source root> -DPROBE=<probe.cpp> -P arg_key_check.cmake
function(compile key out_rc out_text)
  execute_process(
    COMMAND ${CXX} -std=c++23 -fsyntax-only -I${ROOT} "-DQM_PROBE_KEY=\"${key}\"" ${PROBE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
compile(slug rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a row whose record has the key `slug` did not build:\n${text}")
endif()
foreach(bad line_key Slug "")
  compile("${bad}" rc text)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a row whose record has the key `${bad}` built")
  endif()
  string(FIND "${text}" "an argument key is not a lower camel case word, or is given twice" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the key `${bad}` failed for another reason:\n${text}")
  endif()
endforeach()
