# Script mode: cmake -DSOURCE_DIR=... -DCACHE_DIR=... -DOUTPUT=... -DJOBS=...
#   -DC_COMPILER=... -DCXX_COMPILER=... -P build_llama_server.cmake
#
# Copies CACHE_DIR/llama-server to OUTPUT, building it first when the cache
# does not hold it. Only the server target is built: Release, CPU only, no
# network library, no tests, examples or web page. GGML_NATIVE stays off for
# the same reason as whisper.cpp's: a native build can pick instructions that
# another machine of ours lacks.
foreach(var SOURCE_DIR CACHE_DIR OUTPUT JOBS C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_llama_server: ${var} is not set")
  endif()
endforeach()

set(cached ${CACHE_DIR}/llama-server)
file(MAKE_DIRECTORY ${CACHE_DIR})
# Two builds on one machine (two build folders, two clones) share the cache:
# the second waits for the first and then finds the program there.
file(LOCK ${CACHE_DIR}/.lock GUARD PROCESS TIMEOUT 7200 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
  message(FATAL_ERROR "build_llama_server: cannot lock ${CACHE_DIR}: ${locked}")
endif()

if(NOT EXISTS ${cached})
  set(work ${CACHE_DIR}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work} -G Ninja
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DBUILD_SHARED_LIBS=OFF
      -DGGML_NATIVE=OFF -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON
      -DGGML_OPENMP=OFF -DGGML_BLAS=OFF -DGGML_CCACHE=OFF
      -DGGML_CUDA=OFF -DGGML_VULKAN=OFF -DGGML_METAL=OFF
      -DLLAMA_OPENSSL=OFF
      -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_APP=OFF
      -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_SERVER=ON
      -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF
    OUTPUT_FILE ${CACHE_DIR}/configure.log
    ERROR_FILE ${CACHE_DIR}/configure.log
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "build_llama_server: configuring llama.cpp failed, see ${CACHE_DIR}/configure.log")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${work} --target llama-server -j ${JOBS}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "build_llama_server: building llama-server failed")
  endif()
  # Renamed into place, so that a cache entry is always a whole program.
  file(COPY_FILE ${work}/bin/llama-server ${cached}.tmp)
  file(RENAME ${cached}.tmp ${cached})
  file(REMOVE_RECURSE ${work})
endif()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY_FILE ${cached} ${OUTPUT}.tmp)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(LOCK ${CACHE_DIR}/.lock RELEASE)
