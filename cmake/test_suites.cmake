# One CTest test per GoogleTest suite of a test binary, found when CTest starts (the binary
# lists its tests), so a new test needs no edit here. Each test process of the sanitizer
# build costs about half a second before its first test runs; a suite's cases share one.
function(add_test_suites target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(TARGET ${target})
  string(CONFIGURE [=[
set(binary "$<TARGET_FILE:@TARGET@>")
execute_process(COMMAND "${binary}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  # A binary that cannot list its tests fails the run under a name of its own.
  message(WARNING "@TARGET@ --gtest_list_tests: ${listed}\n${listing}${listing_error}")
  add_test(@TARGET@_lists_its_tests "@CMAKE_COMMAND@" -E false)
else()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite's line starts at the margin ("Suite." or "Prefix/Suite.", maybe a comment after).
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_")
        add_test("${suite}" "${binary}" "--gtest_filter=${suite}.*")
        set_tests_properties("${suite}" PROPERTIES ENVIRONMENT "TZ=UTC")
      endif()
    endif()
  endforeach()
endif()
]=] content @ONLY)
  file(GENERATE OUTPUT "${script}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
