# The tests need GoogleTest, Python 3 and Debian's ecdsautils, none of which
# a build for a router has. A configuration that was not asked for the tests
# goes without them when one is missing, and says why in one line; one that
# was asked for them (-DBUILD_TESTING=ON, or a build directory that already
# has them on) stops with one line naming what is missing.
if(NOT DEFINED CACHE{BUILD_TESTING} OR BUILD_TESTING)
  find_package(GTest QUIET)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  find_program(ECDSAKEYGEN ecdsakeygen)
  find_program(ECDSASIGN ecdsasign)

  set(vantrel_test_missing "")
  if(NOT GTest_FOUND)
    list(APPEND vantrel_test_missing "GoogleTest")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    list(APPEND vantrel_test_missing "Python 3")
  endif()
  if(NOT ECDSAKEYGEN OR NOT ECDSASIGN)
    list(APPEND vantrel_test_missing "ecdsakeygen and ecdsasign (ecdsautils)")
  endif()

  if(vantrel_test_missing)
    list(JOIN vantrel_test_missing ", " vantrel_test_missing_text)
    if(DEFINED CACHE{BUILD_TESTING})
      message(FATAL_ERROR "vantrel-fetch: BUILD_TESTING=ON, but the tests need ${vantrel_test_missing_text}: "
                          "install them (scripts/install-deps), or configure with -DBUILD_TESTING=OFF")
    endif()
    message(STATUS "vantrel-fetch: tests off, for want of ${vantrel_test_missing_text} "
                   "(scripts/install-deps installs them)")
    set(BUILD_TESTING OFF CACHE BOOL "Build the testing tree.")
  endif()
endif()
