find_package(GTest REQUIRED)
include(GoogleTest)

# vornic_add_test(<name> LABEL <module> SOURCES <files...> LIBS <targets...> [PROPERTIES <ctest props...>])
# One GoogleTest executable; every test in it carries the module's label so `ctest -L <module>` selects it.
function(vornic_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers are included as "support/…".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/desktop/app/tests)
  set(props LABELS "${T_LABEL}")
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# vornic_add_model_test(<name> [LOCKS <more resource locks...>] <vornic_add_test arguments...>)
# A test that loads the tiny random whisper.cpp model: it gets VORNIC_TEST_MODEL_PATH and waits for the model.
function(vornic_add_model_test name)
  cmake_parse_arguments(T "" "" "LOCKS;PROPERTIES" ${ARGN})
  # whisper.cpp's worker threads spin while they wait: two models decoding at once slow each other badly.
  vornic_add_test(${name} ${T_UNPARSED_ARGUMENTS} PROPERTIES RESOURCE_LOCK whisper ${T_PROPERTIES})
  if(T_LOCKS)
    # gtest_discover_tests flattens a list among its PROPERTIES: the whole lock set is put on the tests once
    # they are discovered, by a file ctest reads after the discovery's own.
    set(locks_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${locks_file}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_LOCKS};whisper\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${locks_file}")
  endif()
  target_compile_definitions(${name} PRIVATE VORNIC_TEST_MODEL_PATH="${VORNIC_TEST_MODEL_PATH}")
  add_dependencies(${name} vornic_test_model)
endfunction()
