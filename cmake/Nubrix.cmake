# Moc's stamp depends only on the files it saw last time, so a Q_OBJECT
# header that a glob brings in later would link without its moc. Every
# configure (which a changed glob causes) drops the stamp; moc itself skips
# what is up to date.
function(nubrix_fresh_automoc target)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()

# nubrix_module(<target> [QT] [DEPS <targets>...])
# A static library made of every .cpp in the calling folder. Modules are
# globbed so that adding a file needs no edit here.
function(nubrix_module target)
  cmake_parse_arguments(M "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/fuzz_[^/]*$")
  add_library(${target} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  nubrix_unity(${target})
  if(M_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    nubrix_fresh_automoc(${target})
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::Network Qt6::PrintSupport)
  endif()
  if(M_DEPS)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  endif()
  # Static libraries resolve nothing until a program links them, so each
  # module is linked whole on its own to hold it to its arrows. The
  # sanitizer build has the same arrows; checking them once is enough.
  if(NOT NUBRIX_SANITIZE AND NOT NUBRIX_TSAN)
    add_executable(${target}_arrows ${CMAKE_SOURCE_DIR}/cmake/arrow_main.cpp)
    target_link_libraries(${target}_arrows PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  endif()
endfunction()

# nubrix_test(<name> DEPS <targets>... [LABELS <label>] [TIMEOUT <seconds>]
#             [COSTS <suite>=<seconds>...])
# One GoogleTest program made of every .cpp in the calling folder; with QT
# it gets a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise).
# Each test gets a ctest timeout (NUBRIX_TEST_TIMEOUT unless TIMEOUT says
# more); the test's own watchdog prints its threads' stacks just before.
# A test counts as skipped only by GTEST_SKIP(): the program then exits with
# 77. What it prints never makes a skip, since a failing suite setup prints
# "[  SKIPPED ]" too. COSTS names the suites that take long, with their
# seconds on two cores, so that ctest starts them first on a fresh tree.
function(nubrix_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "DEPS;LABELS;COSTS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(T_QT)
    add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/qt_main.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    nubrix_fresh_automoc(${name})
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
  else()
    add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/gtest_main.cpp)
  endif()
  nubrix_unity(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  # Under the sanitizers the test drivers' own code is compiled unoptimised:
  # instrumented GoogleTest code costs twice the compile time at -O1, while
  # the code under test keeps its -O1. The normal build compiles them at -O1:
  # a third less time than -O2, and the optimiser's warnings (which need
  # -O1) still run over the tests. The code under test keeps its -O2.
  if(NUBRIX_SANITIZE OR NUBRIX_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  else()
    target_compile_options(${name} PRIVATE -O1)
  endif()
  target_compile_definitions(${name} PRIVATE
    NUBRIX_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    NUBRIX_SHARED_DATA="${CMAKE_SOURCE_DIR}/../shared/data"
    NUBRIX_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${NUBRIX_TEST_TIMEOUT})
  endif()
  # The properties reach ctest as one flat list: no value may hold a ';'
  # or be empty. Qt programs default to the offscreen platform themselves.
  set(props ENVIRONMENT "NUBRIX_TEST_TIMEOUT=${T_TIMEOUT}" TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS}) # one label
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  # ctest reads the listed tests through cmake/ListedTests.cmake; the
  # sanitizer builds run them a suite per process, the normal build too when
  # NUBRIX_TESTS_BY_SUITE is set in ctest's environment.
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes listed)
  set(filtered ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_filtered.cmake)
  # ctest reads these without policies: only 0 and 1 are constants there.
  if(NUBRIX_SANITIZE OR NUBRIX_TSAN)
    set(by_suite 1)
  else()
    set(by_suite "\"\$ENV{NUBRIX_TESTS_BY_SUITE}\" STREQUAL 1")
  endif()
  file(WRITE ${filtered} "include(\"${CMAKE_SOURCE_DIR}/cmake/ListedTests.cmake\")\n"
                         "nubrix_listed_costs(${T_COSTS})\n"
                         "if(${by_suite})\n"
                         "  nubrix_listed_by_suite_begin()\n  include(\"${listed}\")\n  nubrix_listed_by_suite_end()\n"
                         "else()\n  include(\"${listed}\")\nendif()\n")
  list(APPEND includes ${filtered})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()

# nubrix_unity(<target>)
# Builds the target's units in batches (UNITY_BUILD): the same Qt, standard
# and GoogleTest headers are parsed once per batch instead of once per file.
# New files join by themselves. A file whose file-local names clash with
# another's in its batch stays out with one line in its folder's
# CMakeLists.txt:
#   set_source_files_properties(Foo.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
function(nubrix_unity target)
  if(NUBRIX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NUBRIX_UNITY_BATCH})
    # GCC takes the included units for headers and warns on every test
    # fixture of an anonymous namespace.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# A test program of code that runs on several threads, without Qt, for
# ThreadSanitizer (scripts/tsan-threads): the whole test program would need
# the program's libraries built for the sanitizer.
function(nubrix_tsan_test name)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/support/gtest_main.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE nubrix_engine nubrix_text GTest::gtest Threads::Threads)
  target_compile_options(${name} PRIVATE -O1)
endfunction()
