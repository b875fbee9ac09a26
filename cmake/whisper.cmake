# whisper.cpp and ggml, unpacked by scripts/fetch_whisper.sh, built as static
# libraries with the CPU back-end only by cmake/build_whisper.cmake: once per
# machine for each source, compiler and set of options below, then taken
# from the cache (cmake/build_cache.cmake). GGML_NATIVE stays off: native
# builds pick AVX-512 on some of our machines and the binaries crash on others.
set(WHISPER_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/whisper.cpp)
set(WHISPER_SOURCE_STAMP ${WHISPER_SOURCE_DIR}/.tolvarin-source)
if(NOT EXISTS ${WHISPER_SOURCE_DIR}/CMakeLists.txt OR NOT EXISTS ${WHISPER_SOURCE_STAMP})
  message(FATAL_ERROR "whisper.cpp is missing: run scripts/setup.sh first")
endif()

set(WHISPER_BUILD_OPTIONS
  -DBUILD_SHARED_LIBS=OFF
  -DWHISPER_BUILD_TESTS=OFF
  -DWHISPER_BUILD_EXAMPLES=OFF
  -DWHISPER_BUILD_SERVER=OFF
  -DWHISPER_CURL=OFF
  -DWHISPER_SDL2=OFF
  -DWHISPER_ALL_WARNINGS=OFF
  -DGGML_NATIVE=OFF
  -DGGML_AVX2=ON
  -DGGML_FMA=ON
  -DGGML_F16C=ON
  -DGGML_METAL=OFF
  -DGGML_CUDA=OFF
  -DGGML_VULKAN=OFF
  -DGGML_BLAS=OFF
  # OpenMP keeps ggml's worker threads alive between graphs; without it every
  # graph (one per 32 ms window for the voice-activity model) creates and joins
  # its threads.
  -DGGML_OPENMP=ON
  -DGGML_CCACHE=OFF)
# In link order: ggml's registry pulls in the CPU back-end, both need the base.
set(WHISPER_LIBRARIES src/libwhisper.a ggml/src/libggml.a ggml/src/libggml-cpu.a ggml/src/libggml-base.a)

set(WHISPER_RECIPE ${PROJECT_SOURCE_DIR}/cmake/build_whisper.cmake)
tolvarin_engine_key(whisper_key ${WHISPER_SOURCE_STAMP} ${WHISPER_RECIPE} ${WHISPER_BUILD_OPTIONS})
set(TOLVARIN_WHISPER_CACHE ${TOLVARIN_BUILD_CACHE_ROOT}/whisper
    CACHE PATH "Where built whisper.cpp libraries are kept between builds")
set(TOLVARIN_WHISPER_JOBS ${tolvarin_host_cores} CACHE STRING "Parallel jobs of the whisper.cpp build")

set(whisper_lib_dir ${CMAKE_BINARY_DIR}/whisper-engine)
set(whisper_outputs "")
foreach(library ${WHISPER_LIBRARIES})
  get_filename_component(name ${library} NAME)
  list(APPEND whisper_outputs ${whisper_lib_dir}/${name})
endforeach()
string(REPLACE ";" "|" whisper_options_arg "${WHISPER_BUILD_OPTIONS}")
string(REPLACE ";" "|" whisper_libraries_arg "${WHISPER_LIBRARIES}")
add_custom_command(
  OUTPUT ${whisper_outputs}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${WHISPER_SOURCE_DIR}
    -DCACHE_DIR=${TOLVARIN_WHISPER_CACHE}/${whisper_key}
    -DOUTPUT_DIR=${whisper_lib_dir}
    -DJOBS=${TOLVARIN_WHISPER_JOBS}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DOPTIONS=${whisper_options_arg}
    -DLIBRARIES=${whisper_libraries_arg}
    -P ${WHISPER_RECIPE}
  DEPENDS ${WHISPER_SOURCE_STAMP} ${WHISPER_RECIPE} ${PROJECT_SOURCE_DIR}/cmake/engine_build.cmake
  COMMENT "Placing whisper.cpp's libraries in the build (built once per source, then taken from the cache)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(whisper_engine DEPENDS ${whisper_outputs})

add_library(whisper INTERFACE)
target_include_directories(whisper SYSTEM INTERFACE ${WHISPER_SOURCE_DIR}/include ${WHISPER_SOURCE_DIR}/ggml/include)
list(INSERT whisper_outputs 2 ${CMAKE_DL_LIBS})
target_link_libraries(whisper INTERFACE ${whisper_outputs} m Threads::Threads)
if("-DGGML_OPENMP=ON" IN_LIST WHISPER_BUILD_OPTIONS)
  find_package(OpenMP REQUIRED COMPONENTS C CXX)
  target_link_libraries(whisper INTERFACE OpenMP::OpenMP_C OpenMP::OpenMP_CXX)
endif()
add_dependencies(whisper whisper_engine)
