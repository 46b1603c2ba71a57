# Every tests/<dir>/*_test.cpp becomes one test program registered with CTest,
# labelled by its folder ("native" unit tests, "integration" tests of the real binary).
# Each label also gets one target, zun_<label>_tests, that builds just its programs,
# so the sanitizer build compiles only what it runs.
function(zun_add_test_folder folder label)
  if(NOT TARGET zun_${label}_tests)
    add_custom_target(zun_${label}_tests)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  foreach(source IN LISTS test_sources)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(${name} "${source}")
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    add_dependencies(zun_${label}_tests ${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300
      ENVIRONMENT "ZUN_BINARY=${CMAKE_BINARY_DIR}/zun-desktop;ZUN_BUILD_DIR=${CMAKE_BINARY_DIR};ZUN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
