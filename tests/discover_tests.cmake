# Test discovery, run after each test program is linked: CMake's own, then the cases of a
# typed suite renamed to what GoogleTest itself calls them, Suite/TypeName.Test. CMake's
# discovery reads a type's place in the list only as a number, so for a suite whose types are
# named it would make the whole listing line, comment and all, part of the test's name.
include(${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake)
file(READ "${CTEST_FILE}" tests)
string(REGEX REPLACE "[A-Za-z0-9_]+\\.([A-Za-z0-9_]+)<([A-Za-z0-9_/]+)\\.  # TypeParam = [^>]*>"
  "\\2.\\1" tests "${tests}")
file(WRITE "${CTEST_FILE}" "${tests}")
