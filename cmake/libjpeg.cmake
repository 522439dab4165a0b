# The JPEG library, built from Debian's libjpeg-turbo source package (which
# scripts/setup unpacks under build/deps/src) into each build tree: static,
# without SIMD (so rows match djpeg run with JSIMD_FORCENONE), the library
# target only. Never committed.
include(ExternalProject)
file(GLOB CORVEX_JPEG_SRC_FOUND LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/build/deps/src/libjpeg-turbo-*/CMakeLists.txt)
list(SORT CORVEX_JPEG_SRC_FOUND)
list(POP_BACK CORVEX_JPEG_SRC_FOUND CORVEX_JPEG_LISTS)
if(NOT CORVEX_JPEG_LISTS)
  message(FATAL_ERROR "libjpeg-turbo source not found under build/deps/src: run scripts/setup")
endif()
get_filename_component(CORVEX_JPEG_SRC ${CORVEX_JPEG_LISTS} DIRECTORY)
set(CORVEX_JPEG_BIN ${CMAKE_BINARY_DIR}/deps/libjpeg)

set(CORVEX_JPEG_ARGS
  -DCMAKE_BUILD_TYPE=Release
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  # (never installed; a Windows-style default prefix would stop its configure)
  -DCMAKE_INSTALL_PREFIX=${CMAKE_BINARY_DIR}/deps/libjpeg-unused)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND CORVEX_JPEG_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
else()
  list(APPEND CORVEX_JPEG_ARGS -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
endif()
if(CMAKE_C_COMPILER_LAUNCHER)
  list(APPEND CORVEX_JPEG_ARGS -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()
# The fuzz tree instruments the library too, so its branches guide the fuzzer.
if(CORVEX_FUZZ)
  list(APPEND CORVEX_JPEG_ARGS -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link)
endif()

set(CORVEX_JPEG_LIB ${CORVEX_JPEG_BIN}/${CMAKE_STATIC_LIBRARY_PREFIX}jpeg${CMAKE_STATIC_LIBRARY_SUFFIX})
ExternalProject_Add(libjpeg_build
  SOURCE_DIR ${CORVEX_JPEG_SRC}
  BINARY_DIR ${CORVEX_JPEG_BIN}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${CORVEX_JPEG_ARGS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static
  BUILD_BYPRODUCTS ${CORVEX_JPEG_LIB}
  INSTALL_COMMAND ""
  TEST_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  DOWNLOAD_COMMAND "")

# jpeglib.h, jmorecfg.h and jerror.h come from the source, jconfig.h from
# the library's build directory.
file(MAKE_DIRECTORY ${CORVEX_JPEG_BIN})
add_library(corvex_jpeg STATIC IMPORTED GLOBAL)
set_target_properties(corvex_jpeg PROPERTIES
  IMPORTED_LOCATION ${CORVEX_JPEG_LIB}
  INTERFACE_INCLUDE_DIRECTORIES "${CORVEX_JPEG_SRC};${CORVEX_JPEG_BIN}")
add_dependencies(corvex_jpeg libjpeg_build)
