# What the browser build links instead of the desktop's system libraries:
# zstd compiled for the web from Debian's source package (scripts/setup.sh
# builds it into the cache folder), emscripten's own OpenAL, and the system's
# nlohmann-json headers, seen through a folder of their own so that no other
# host header can shadow the web's C library.
# The set-up script's cache folder: build/cache, or where QUELLMARK_CACHE moves it.
set(ql_web_cache "${CMAKE_SOURCE_DIR}/build/cache")
if(DEFINED ENV{QUELLMARK_CACHE} AND NOT "$ENV{QUELLMARK_CACHE}" STREQUAL "")
  set(ql_web_cache "$ENV{QUELLMARK_CACHE}")
endif()
set(QUELLMARK_WEB_ZSTD "${ql_web_cache}/zstd-web" CACHE PATH
    "zstd built for the web (include/ and lib/libzstd.a)")
if(NOT EXISTS "${QUELLMARK_WEB_ZSTD}/lib/libzstd.a")
  message(FATAL_ERROR "zstd for the web is missing in ${QUELLMARK_WEB_ZSTD}; run scripts/setup.sh")
endif()
add_library(PkgConfig::ZSTD INTERFACE IMPORTED)
target_include_directories(PkgConfig::ZSTD INTERFACE "${QUELLMARK_WEB_ZSTD}/include")
target_link_libraries(PkgConfig::ZSTD INTERFACE "${QUELLMARK_WEB_ZSTD}/lib/libzstd.a")

add_library(PkgConfig::OPENAL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::OPENAL INTERFACE "-lopenal")

set(QL_WEB_HOST_INCLUDE "${CMAKE_BINARY_DIR}/host-include")
file(MAKE_DIRECTORY "${QL_WEB_HOST_INCLUDE}")
if(NOT EXISTS "${QL_WEB_HOST_INCLUDE}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${QL_WEB_HOST_INCLUDE}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${QL_WEB_HOST_INCLUDE}")
