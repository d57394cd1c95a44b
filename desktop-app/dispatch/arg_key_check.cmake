# A body's argument keys are checked by the build: `args.text("slug")`
# builds, a key no command takes does not, and says why; a command's row
# whose argument record has the command's key builds, one with a misspelled
# key does not.
#   cmake -DCXX=<compiler> -DROOT=<source root> -DPROBE=<probe.cpp> -DRECORD_PROBE=<probe.cpp> -P arg_key_check.cmake
function(compile probe key out_rc out_text)
  execute_process(
    COMMAND ${CXX} -std=c++23 -fsyntax-only -I${ROOT} "-DQM_PROBE_KEY=\"${key}\"" ${probe}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
function(expect_refused probe what good bad reason)
  compile(${probe} ${good} rc text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} `${good}` did not build:\n${text}")
  endif()
  compile(${probe} ${bad} rc text)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what} the misspelled key `${bad}` built")
  endif()
  string(FIND "${text}" "${reason}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} the misspelled key failed for another reason:\n${text}")
  endif()
endfunction()
expect_refused(${PROBE} "a body reading" slug slgu "no command of the table takes an argument of this key")
expect_refused(${RECORD_PROBE} "a row whose record has" slug slgu
               "the argument record's keys or types are not those of its command")
