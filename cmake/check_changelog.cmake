# Checks that the newest entry of CHANGELOG (its first "## [x.y.z]" line)
# names VERSION, the project's version. Run with cmake -P.
file(STRINGS ${CHANGELOG} _entries REGEX "^## \\[")
list(GET _entries 0 _newest)
if(NOT _newest MATCHES "^## \\[${VERSION}\\]")
  message(FATAL_ERROR "CHANGELOG.md's newest entry is '${_newest}', not ${VERSION}")
endif()
