# Build time only: nothing here changes what is compiled, linked or checked.
#
# LUMORA_UNITY_TESTS compiles each test executable's sources in batches of eight, one compiler
# run a batch. Most of a test source's compile time is the code generated for the templates it
# instantiates (GoogleTest, JSON, Qt's containers), the same in every source of an executable,
# which a batch generates once; under the sanitizers that cuts the test sources' compile time
# about threefold, which pays in a build from scratch (CI's). It needs every helper in a test
# executable's sources to have a name of its own. Off by default: a batch compiles again whole
# when one of its sources changes, and ccache caches single sources better. (Precompiled headers were measured too: with GCC and the sanitizers they made
# each source slower to compile, so they are not used.)
option(LUMORA_UNITY_TESTS "Compile each test executable's sources in batches" OFF)

# Called once every target exists.
function(lumora_build_speed)
  if(NOT LUMORA_UNITY_TESTS)
    return()
  endif()
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "^test_")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endforeach()
endfunction()
