# The page's reply declarations (desktop-app/ui/types/replies.d.ts) are what
# qm_reply_keys writes from the records' descriptors. With
# QM_WRITE_REPLY_TYPES=1 in the environment the file is written anew first:
# after a reply record changed on purpose, then read the diff.
#   cmake -DPROGRAM=<qm_reply_keys> -DDECLARATIONS=<replies.d.ts> -P reply_types_written.cmake
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE written ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed:\n${errors}")
endif()
if(NOT "$ENV{QM_WRITE_REPLY_TYPES}" STREQUAL "")
  file(WRITE ${DECLARATIONS} "${written}")
endif()
file(READ ${DECLARATIONS} kept)
if(NOT kept STREQUAL written)
  message(FATAL_ERROR "${DECLARATIONS} is not what ${PROGRAM} writes from the reply records: "
                      "QM_WRITE_REPLY_TYPES=1 ctest -R desktop_page_reply_types_written writes it anew")
endif()
