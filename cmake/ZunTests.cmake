# Every tests/<dir>/*_test.cpp becomes one test program registered with CTest,
# labelled by its folder ("native" unit tests, "integration" tests of the real binary).
function(zun_add_test_folder folder label)
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  foreach(source IN LISTS test_sources)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(${name} "${source}")
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300
      ENVIRONMENT "ZUN_BINARY=${CMAKE_BINARY_DIR}/zun-desktop;ZUN_BUILD_DIR=${CMAKE_BINARY_DIR};ZUN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
