# Joins page sources into one page script, in the order given: the files
# follow one another as they are, so the joined script runs them in that
# order as if they had been written as one file.
#   cmake -DOUT=<file> -DPARTS=<file>|<file>|... -P join_page.cmake
string(REPLACE "|" ";" qm_parts "${PARTS}")
set(qm_text "")
foreach(qm_part IN LISTS qm_parts)
  file(READ ${qm_part} qm_piece)
  string(APPEND qm_text "${qm_piece}")
endforeach()
file(WRITE ${OUT}.tmp "${qm_text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
