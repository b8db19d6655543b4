# Read by ctest around the tests a test program lists (gtest_discover_tests).
#
# Skips: the listing makes every test whose output shows "[  SKIPPED ]" a
# skip, even when the program failed (a failing suite setup prints it for
# each of its tests). Tests skip only by exit status 77 (SKIP_RETURN_CODE),
# so that pattern is dropped; every other argument passes as it came, ';'
# and all.
#
# By suite: between nubrix_listed_by_suite_begin() and _end() the listed
# tests are gathered into one ctest test per GoogleTest suite, run by one
# process with a filter "Suite.*". The sanitizer builds always do this, and
# the normal build when NUBRIX_TESTS_BY_SUITE is set (scripts/test sets it):
# a Qt test program's start (its loader and Qt) costs a quarter of a
# CPU-second, more than most tests. The program's own watchdog still times
# every test on its own (tests/support/TestMain.h); the suite's ctest
# timeout is the sum of its tests', up to half an hour.
#
# Costs: ctest starts the tests of highest COST first, but on a tree that
# never ran them it knows no times yet, and long ones started last would
# run on alone. nubrix_listed_costs(<suite>=<seconds>...) gives the known
# long suites theirs (each of their tests gets it when run one by one); any
# other suite counts a second for every five tests.
if(NOT COMMAND nubrix_listed_by_suite_begin)
  function(add_test name)
    get_property(collect GLOBAL PROPERTY NUBRIX_BY_SUITE)
    if(NOT collect)
      set(code "")
      math(EXPR last "${ARGC} - 1")
      foreach(i RANGE ${last})
        string(APPEND code " [==[${ARGV${i}}]==]")
      endforeach()
      cmake_language(EVAL CODE "_add_test(${code})")
      string(FIND "${name}" "." dot)
      string(SUBSTRING "${name}" 0 ${dot} suite)
      get_property(cost GLOBAL PROPERTY "NUBRIX_COST_${suite}")
      if(cost)
        _set_tests_properties("${name}" PROPERTIES COST ${cost})
      endif()
      return()
    endif()
    string(FIND "${name}" "." dot)
    string(SUBSTRING "${name}" 0 ${dot} suite)
    get_property(suites GLOBAL PROPERTY NUBRIX_SUITES)
    list(FIND suites "${suite}" known)
    if(known EQUAL -1)
      set_property(GLOBAL APPEND PROPERTY NUBRIX_SUITES "${suite}")
      set_property(GLOBAL PROPERTY "NUBRIX_SUITE_PROGRAM_${suite}" "${ARGV1}")
      set_property(GLOBAL PROPERTY "NUBRIX_SUITE_COUNT_${suite}" 0)
    endif()
    get_property(count GLOBAL PROPERTY "NUBRIX_SUITE_COUNT_${suite}")
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY "NUBRIX_SUITE_COUNT_${suite}" ${count})
    set_property(GLOBAL PROPERTY "NUBRIX_SUITE_OF_${name}" "${suite}")
  endfunction()

  function(set_tests_properties)
    get_property(collect GLOBAL PROPERTY NUBRIX_BY_SUITE)
    set(code "")
    set(timeout "")
    set(skip_next FALSE)
    set(timeout_next FALSE)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      set(arg "${ARGV${i}}")
      if(skip_next)
        set(skip_next FALSE)
        continue()
      endif()
      if(timeout_next)
        set(timeout_next FALSE)
        set(timeout "${arg}")
        continue()
      endif()
      if(arg STREQUAL "SKIP_REGULAR_EXPRESSION" AND i LESS last)
        math(EXPR next "${i} + 1")
        if("${ARGV${next}}" STREQUAL "\\[  SKIPPED \\]")
          set(skip_next TRUE)
          continue()
        endif()
      endif()
      if(collect AND i EQUAL 0)
        continue()
      endif()
      if(collect AND arg STREQUAL "TIMEOUT" AND i LESS last)
        set(timeout_next TRUE)
        continue()
      endif()
      string(APPEND code " [==[${arg}]==]")
    endforeach()
    if(NOT collect)
      cmake_language(EVAL CODE "_set_tests_properties(${code})")
      return()
    endif()
    # Every test of a program gets the same properties; the suite keeps the first.
    get_property(suite GLOBAL PROPERTY "NUBRIX_SUITE_OF_${ARGV0}")
    get_property(known GLOBAL PROPERTY "NUBRIX_SUITE_PROPERTIES_${suite}" SET)
    if(suite AND NOT known)
      set_property(GLOBAL PROPERTY "NUBRIX_SUITE_PROPERTIES_${suite}" "${code}")
      set_property(GLOBAL PROPERTY "NUBRIX_SUITE_TIMEOUT_${suite}" "${timeout}")
    endif()
  endfunction()

  # Called for every program: costs never pass to a suite of the same name
  # in the next.
  function(nubrix_listed_costs)
    get_property(costed GLOBAL PROPERTY NUBRIX_COSTED)
    foreach(suite IN LISTS costed)
      set_property(GLOBAL PROPERTY "NUBRIX_COST_${suite}" "")
    endforeach()
    set_property(GLOBAL PROPERTY NUBRIX_COSTED "")
    foreach(pair IN LISTS ARGN)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 suite)
      list(GET pair 1 seconds)
      set_property(GLOBAL PROPERTY "NUBRIX_COST_${suite}" ${seconds})
      set_property(GLOBAL APPEND PROPERTY NUBRIX_COSTED "${suite}")
    endforeach()
  endfunction()

  function(nubrix_listed_by_suite_begin)
    set_property(GLOBAL PROPERTY NUBRIX_SUITES "")
    set_property(GLOBAL PROPERTY NUBRIX_BY_SUITE ON)
  endfunction()

  function(nubrix_listed_by_suite_end)
    set_property(GLOBAL PROPERTY NUBRIX_BY_SUITE OFF)
    get_property(suites GLOBAL PROPERTY NUBRIX_SUITES)
    foreach(suite IN LISTS suites)
      get_property(program GLOBAL PROPERTY "NUBRIX_SUITE_PROGRAM_${suite}")
      get_property(count GLOBAL PROPERTY "NUBRIX_SUITE_COUNT_${suite}")
      get_property(props GLOBAL PROPERTY "NUBRIX_SUITE_PROPERTIES_${suite}")
      get_property(timeout GLOBAL PROPERTY "NUBRIX_SUITE_TIMEOUT_${suite}")
      if(NOT timeout)
        set(timeout 120)
      endif()
      math(EXPR timeout "${timeout} * ${count}")
      if(timeout GREATER 1800)
        set(timeout 1800)
      endif()
      get_property(cost GLOBAL PROPERTY "NUBRIX_COST_${suite}")
      if(NOT cost)
        math(EXPR cost "(${count} + 4) / 5")
      endif()
      # A suite name another program used already gets its program's name:
      # ctest would give both tests the properties set last.
      set(test "${suite}")
      get_property(used GLOBAL PROPERTY NUBRIX_SUITE_TESTS)
      list(FIND used "${suite}" seen)
      if(NOT seen EQUAL -1)
        get_filename_component(exe "${program}" NAME)
        set(test "${exe}:${suite}")
      endif()
      set_property(GLOBAL APPEND PROPERTY NUBRIX_SUITE_TESTS "${suite}")
      cmake_language(EVAL CODE "_add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])")
      cmake_language(EVAL CODE "_set_tests_properties([==[${test}]==] ${props} TIMEOUT ${timeout} COST ${cost})")
    endforeach()
  endfunction()
endif()
