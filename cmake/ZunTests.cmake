# Every tests/<dir>/*_test.cpp becomes one test program registered with CTest,
# labelled by its folder ("native" unit tests, "integration" tests of the real
# binary, each on a desktop of its own: tests/support/on_own_desktop).
# Each label also gets one target, zun_<label>_tests, that builds just its programs,
# so the sanitizer build compiles only what it runs.

# The project's libraries a source's includes reach: zun_<folder> for each
# "<folder>/" it includes from src/ (zun_audio for "audio/"), following the test
# support headers it includes. A test links only those, so a change to one
# module's source relinks the tests that can use it and not every test program.
function(zun_libraries_reached source out)
  set(reach zun_common)
  set(pending "${source}")
  set(seen "")
  while(pending)
    list(POP_FRONT pending file)
    list(APPEND seen "${file}")
    file(STRINGS "${file}" lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(header MATCHES "^support/")
        set(next "${CMAKE_SOURCE_DIR}/tests/${header}")
        if(NOT next IN_LIST seen AND NOT next IN_LIST pending)
          list(APPEND pending "${next}")
        endif()
      elseif(header MATCHES "^([a-z_]+)/")
        list(APPEND reach "zun_${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES reach)
  # A new include in a test must be seen before it links.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seen})
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

function(zun_add_test_folder folder label)
  if(NOT TARGET zun_${label}_tests)
    add_custom_target(zun_${label}_tests)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  foreach(source IN LISTS test_sources)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(${name} "${source}")
    zun_libraries_reached("${source}" libraries)
    target_link_libraries(${name} PRIVATE ${libraries} ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    add_dependencies(zun_${label}_tests ${name})
    # A test program is compiled for a quick build, not for speed: it mostly
    # waits on the program or calls into libraries built optimised, and its
    # header-heavy source took twice the compiler's time at -O2 with full
    # debug information. Line tables still name a failure's place.
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g1>)
    # Only a program that hangs is stopped. On a busy machine each start of
    # the real program takes up to a minute before its page has drawn, and
    # a program of six cases starts it a dozen times; each step of a case
    # has its own deadline.
    if(label STREQUAL "integration")
      list(LENGTH desktops desktop_index)
      list(APPEND desktops ${name})
      add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/tests/support/on_own_desktop" ${desktop_index}
               $<TARGET_FILE:${name}> --gtest_brief=1)
      set(timeout 900)
    else()
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
      set(timeout 300)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
      ENVIRONMENT "ZUN_BINARY=${CMAKE_BINARY_DIR}/zun-desktop;ZUN_BUILD_DIR=${CMAKE_BINARY_DIR};ZUN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
