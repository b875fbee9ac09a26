# Included by the recipes that build a vendored engine into the build cache
# (cmake/build_whisper.cmake, cmake/build_llama_server.cmake), in script mode,
# with C_COMPILER, CXX_COMPILER and JOBS set.

# engine_lock(<cache dir>): two builds on one machine (two build folders, two
# clones) share the cache, so the second waits for the first and then finds
# the engine there. Held until the script ends.
function(engine_lock dir)
  file(MAKE_DIRECTORY ${dir})
  file(LOCK ${dir}/.lock GUARD PROCESS TIMEOUT 7200 RESULT_VARIABLE locked)
  if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "cannot lock the build cache ${dir}: ${locked}")
  endif()
endfunction()

# engine_build(<source dir> <work dir> <target> <options...>): configures the
# engine's own build (Release, with our compilers) in <work dir> and builds
# one target of it. The configure output goes to configure.log beside the
# work folder, where it survives the work folder's removal.
function(engine_build source work target)
  get_filename_component(log ${work}/../configure.log ABSOLUTE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${work} -G Ninja
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      ${ARGN}
    OUTPUT_FILE ${log}
    ERROR_FILE ${log}
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring ${source} failed, see ${log}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${work} --target ${target} -j ${JOBS}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "building ${target} of ${source} failed")
  endif()
endfunction()
