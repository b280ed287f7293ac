# The tests need GoogleTest, Python 3 and Debian's ecdsautils, none of which
# a build for a router has. A configuration that was not asked for the tests
# goes without them when one is missing, and says why in one line; one that
# was asked for them (-DBUILD_TESTING=ON, or a build directory that already
# has them on) stops with one line naming what is missing.
if(NOT DEFINED CACHE{BUILD_TESTING} OR BUILD_TESTING)
  find_package(GTest QUIET)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  # The signing tools run on the build machine: its own ecdsautils, never
  # the programs of the router's libraries built beside them
  # (CMAKE_PREFIX_PATH), which are of the router's architecture in a 32-bit
  # or cross build.
  find_program(VANTREL_ECDSAKEYGEN ecdsakeygen NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_INSTALL_PREFIX)
  find_program(VANTREL_ECDSASIGN ecdsasign NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_INSTALL_PREFIX)

  set(vantrel_test_missing "")
  if(NOT GTest_FOUND)
    list(APPEND vantrel_test_missing "GoogleTest")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    list(APPEND vantrel_test_missing "Python 3")
  endif()
  if(NOT VANTREL_ECDSAKEYGEN OR NOT VANTREL_ECDSASIGN)
    list(APPEND vantrel_test_missing "ecdsakeygen and ecdsasign (ecdsautils)")
  else()
    # Found is not enough: one of another architecture is found as well.
    set(vantrel_secret "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/ecdsautils-check.secret")
    execute_process(COMMAND "${VANTREL_ECDSAKEYGEN}" -s RESULT_VARIABLE vantrel_keygen_status
                    OUTPUT_FILE "${vantrel_secret}" ERROR_QUIET)
    if(vantrel_keygen_status EQUAL 0)
      execute_process(COMMAND "${VANTREL_ECDSASIGN}" "${vantrel_secret}" RESULT_VARIABLE vantrel_sign_status
                      INPUT_FILE "${vantrel_secret}" OUTPUT_QUIET ERROR_QUIET)
    endif()
    file(REMOVE "${vantrel_secret}")
    if(NOT vantrel_keygen_status EQUAL 0 OR NOT vantrel_sign_status EQUAL 0)
      list(APPEND vantrel_test_missing
           "ecdsakeygen and ecdsasign that run here (${VANTREL_ECDSAKEYGEN} and ${VANTREL_ECDSASIGN} do not)")
    endif()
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
