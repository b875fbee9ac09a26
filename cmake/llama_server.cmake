# llama-server, the local writer's engine, built from the llama.cpp source that
# scripts/fetch_llama.sh unpacks, and placed beside the tolvarin executable
# where the program looks for it. llama.cpp carries its own ggml, which must
# never meet whisper.cpp's in one link, so the server is a separate build of
# its own (cmake/build_llama_server.cmake) run as one step of ours.
#
# The built program is kept in the build cache (cmake/build_cache.cmake), so
# that a fresh clone or a new build folder on the same machine copies it
# instead of compiling llama.cpp again.
set(LLAMA_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/llama.cpp)
set(LLAMA_SOURCE_STAMP ${LLAMA_SOURCE_DIR}/.tolvarin-source)
if(NOT EXISTS ${LLAMA_SOURCE_DIR}/CMakeLists.txt OR NOT EXISTS ${LLAMA_SOURCE_STAMP})
  message(FATAL_ERROR "llama.cpp is missing: run scripts/setup.sh first")
endif()

set(LLAMA_SERVER_RECIPE ${PROJECT_SOURCE_DIR}/cmake/build_llama_server.cmake)
tolvarin_engine_key(llama_server_key ${LLAMA_SOURCE_STAMP} ${LLAMA_SERVER_RECIPE})
set(TOLVARIN_LLAMA_SERVER_CACHE ${TOLVARIN_BUILD_CACHE_ROOT}/llama-server
    CACHE PATH "Where built llama-server programs are kept between builds")
set(TOLVARIN_LLAMA_SERVER_JOBS ${tolvarin_host_cores} CACHE STRING "Parallel jobs of the llama-server build")

set(TOLVARIN_LLAMA_SERVER ${CMAKE_BINARY_DIR}/src/shell/llama-server)
add_custom_command(
  OUTPUT ${TOLVARIN_LLAMA_SERVER}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${LLAMA_SOURCE_DIR}
    -DCACHE_DIR=${TOLVARIN_LLAMA_SERVER_CACHE}/${llama_server_key}
    -DOUTPUT=${TOLVARIN_LLAMA_SERVER}
    -DJOBS=${TOLVARIN_LLAMA_SERVER_JOBS}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -P ${LLAMA_SERVER_RECIPE}
  DEPENDS ${LLAMA_SOURCE_STAMP} ${LLAMA_SERVER_RECIPE} ${PROJECT_SOURCE_DIR}/cmake/engine_build.cmake
  COMMENT "Placing llama-server beside tolvarin (built once per source, then taken from the cache)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(llama_server DEPENDS ${TOLVARIN_LLAMA_SERVER})
add_dependencies(tolvarin llama_server)
# Installed programs look for it in a private folder (see find_engine.h).
install(PROGRAMS ${TOLVARIN_LLAMA_SERVER} DESTINATION libexec/tolvarin)
