# A command's argument keys are checked by the build: a row whose argument
# record has the command's key builds, one with a misspelled key does not,
# and says why.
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
compile(slgu rc text)
if(rc EQUAL 0)
  message(FATAL_ERROR "a row whose record has the misspelled key `slgu` built")
endif()
string(FIND "${text}" "the argument record's keys or types are not those of its command" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the misspelled key failed for another reason:\n${text}")
endif()
