# zv_library(<target> [DEPS <targets...>])
#   The static library of the calling folder: every .cpp directly in the folder but main.cpp.
#   Headers are included as "<Folder>/<Unit>.h" from the project root.
function(zv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zv_tests(<target> [DEPS <targets...>] [QT])
#   One test program for the calling folder from every .cpp in tests/, registered with CTest.
#   QT: the program runs with a QApplication (offscreen unless a platform is chosen).
function(zv_tests target)
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${target} PRIVATE zv_qt_test_main)
  else()
    target_link_libraries(${target} PRIVATE zv_test_main)
  endif()
  # The places of the project's files come as paths relative to the build (testsupport/TestDirs.h):
  # no checkout's own absolute path gets into the objects, so a fresh clone compiles from the cache.
  file(RELATIVE_PATH data_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  file(RELATIVE_PATH source_from_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PROJECT_SOURCE_DIR})
  if(source_from_bin STREQUAL "")
    set(source_from_bin ".")
  endif()
  target_compile_definitions(${target} PRIVATE
    ZV_TEST_DATA_SUBDIR="${data_dir}"
    ZV_SOURCE_FROM_BIN="${source_from_bin}")
  target_compile_options(${target} PRIVATE -include testsupport/TestDirs.h)
  # A long program is split into shards, each its own CTest entry, so that `ctest -j` spreads it over
  # the cores (every test makes its own scratch directory and ports, so shards may run side by side).
  # Each entry carries the program's name as its label: `ctest -L '^PatchTests$'` runs all of it.
  # A program with time zones runs once more in each of them (entries "<program>.TZ-<zone>.<shard>",
  # label "<program>.TZ"), side by side with the rest.
  set(shards 1)
  if(DEFINED ZV_TEST_SHARDS_${target})
    set(shards ${ZV_TEST_SHARDS_${target}})
  endif()
  math(EXPR last "${shards} - 1")
  # Without timings of an earlier run (a fresh clone) ctest starts the entries of higher cost first:
  # the long programs' shards, so that none of them is left to run alone at the end.
  set(cost ${shards})
  if(DEFINED ZV_TEST_COST_${target})
    set(cost ${ZV_TEST_COST_${target}})
  endif()
  set(variants "-")
  if(DEFINED ZV_TEST_ZONES_${target})
    list(APPEND variants ${ZV_TEST_ZONES_${target}})
  endif()
  foreach(zone IN LISTS variants)
    set(name ${target})
    set(label ${target})
    set(environment "")
    if(NOT zone STREQUAL "-")
      string(REPLACE "/" "-" zone_name "${zone}")
      set(name ${target}.TZ-${zone_name})
      set(label ${target}.TZ)
      set(environment "TZ=${zone}")
    endif()
    foreach(index RANGE ${last})
      set(entry ${name})
      set(entry_environment ${environment})
      if(shards GREATER 1)
        set(entry ${name}.${index})
        list(APPEND entry_environment "GTEST_SHARD_INDEX=${index}" "GTEST_TOTAL_SHARDS=${shards}")
      endif()
      add_test(NAME ${entry} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${entry} PROPERTIES TIMEOUT 900 LABELS ${label} COST ${cost})
      if(entry_environment)
        set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${entry_environment}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Shards of the long test programs, roughly one per 20 s of their run time under the sanitizers.
set(ZV_TEST_SHARDS_TlsTests 8)
set(ZV_TEST_SHARDS_UpdaterTests 8)
# The updater's kill test alone outlasts any shard: its shard starts first.
set(ZV_TEST_COST_UpdaterTests 20)
set(ZV_TEST_SHARDS_PatchTests 5)
set(ZV_TEST_SHARDS_AppTests 5)
set(ZV_TEST_SHARDS_ThreadsTests 4)
set(ZV_TEST_SHARDS_SharedTests 4)
set(ZV_TEST_SHARDS_CryptoTests 3)
set(ZV_TEST_SHARDS_ParserTests 2)

# Times on pages and in the watch list cross time zones: the application tests also run with the
# machine in UTC and in the marketplaces' own zone.
set(ZV_TEST_ZONES_AppTests UTC Europe/Berlin)
