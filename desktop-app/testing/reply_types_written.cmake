# The page's reply declarations (desktop-app/ui/types/replies.d.ts) are what
# qm_reply_keys writes from the records' descriptors. With
# QM_WRITE_REPLY_TYPES=1 in the environment the file is written anew first:
# after a reply record changed on purpose, then read the diff.
#   cmake -DPROGRAM=<qm_reply_keys> -DDECLARATIONS=<replies.d.ts> [-DTEST=<ctest name>]
#         [-DBUILD=<build folder> -DTARGET=<target>] -P reply_types_written.cmake
# The same holds the declarations of the page's fixed sentences to what
# qm_fixed_sentences writes from the program's constants.
# With -DBUILD=<build folder> -DTARGET=<program's target> the program is
# built first: ctest builds nothing, and a program older than its sources
# would hold the file to what it wrote before (and write that again).
if(BUILD AND TARGET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${TARGET} RESULT_VARIABLE built
                  OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "${TARGET} did not build:\n${build_out}")
  endif()
endif()
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE written ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed:\n${errors}")
endif()
if(NOT "$ENV{QM_WRITE_REPLY_TYPES}" STREQUAL "")
  file(WRITE ${DECLARATIONS} "${written}")
endif()
file(READ ${DECLARATIONS} kept)
if(NOT kept STREQUAL written)
  if(NOT TEST)
    set(TEST desktop_page_reply_types_written)
  endif()
  message(FATAL_ERROR "${DECLARATIONS} is not what ${PROGRAM} writes: "
                      "QM_WRITE_REPLY_TYPES=1 ctest -R ${TEST} writes it anew")
endif()
