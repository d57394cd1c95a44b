# Joins the review renderer's parts into one page script: the whole file is
# one function, each library runs in a function of its own that hands it a
# private `module` (so none of them leaves a global behind), and the wrapper
# that follows sees them as `markdownit` and `DOMPurify` and defines the
# page's `ReviewMd`.
#   cmake -DOUT=<file> -DMARKDOWN_IT=<umd.min.js> -DPURIFY=<purify.min.js> -DWRAPPER=<ours> -P join_review_md.cmake
set(qm_text "/* The review page renderer: markdown-it (MIT) and DOMPurify (Apache-2.0 or MPL-2.0) as published, then ReviewMd. */\n(function () {\n")
foreach(qm_name markdownit DOMPurify)
  if(qm_name STREQUAL "markdownit")
    file(READ ${MARKDOWN_IT} qm_lib)
  else()
    file(READ ${PURIFY} qm_lib)
  endif()
  # The published source map is not served with the page.
  string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*" "" qm_lib "${qm_lib}")
  string(APPEND qm_text "var ${qm_name} = (function () {\nvar module = { exports: {} }, exports = module.exports, define;\n${qm_lib}\n;return module.exports;\n})();\n")
endforeach()
file(READ ${WRAPPER} qm_own)
string(APPEND qm_text "${qm_own}\n})();\n")
file(WRITE ${OUT}.tmp "${qm_text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
