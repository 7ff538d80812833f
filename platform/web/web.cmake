# The browser build: the game over platform/web, run by app/web_app.cpp,
# linked into quellmark.js and quellmark.wasm. The folder that is served
# (build/web) is made by package.cmake: those two, the font and the icons
# under hashed names, the page, the manifest and the service worker, each
# with its compressed copies, and nothing of the build's own files.
set(QUELLMARK_WEB_OUT "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "Folder of the page and its files")
add_executable(quellmark
  ${CMAKE_SOURCE_DIR}/app/web_app.cpp
  ${CMAKE_SOURCE_DIR}/platform/web/web_canvas.cpp
  ${CMAKE_SOURCE_DIR}/platform/web/web_services.cpp
  ${CMAKE_SOURCE_DIR}/platform/web/web_urls.cpp
  ${CMAKE_SOURCE_DIR}/platform/system/system_clock.cpp)
target_link_libraries(quellmark PRIVATE ql_game ql_openal)
set(QL_WEB_RUNTIME "${CMAKE_SOURCE_DIR}/platform/web/web_runtime.js")
target_link_options(quellmark PRIVATE
  "SHELL:--pre-js ${QL_WEB_RUNTIME}"
  "SHELL:-s FETCH=1"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s INITIAL_MEMORY=67108864"
  "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s EXPORTED_FUNCTIONS=_main,_ql_web_start,_ql_web_text,_ql_web_editing,_ql_web_key,_ql_web_lifecycle,_ql_web_cash,_ql_web_touch_mode,_ql_web_daily_record,_ql_web_network_back,_ql_web_calm,_ql_web_menu_open,_ql_web_bar_bottom,_ql_web_seed,_ql_web_move,_ql_web_move_said,_ql_web_move_summary"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=ccall"
  "SHELL:-s FORCE_FILESYSTEM=1"
  -lidbfs.js)
set_property(TARGET quellmark APPEND PROPERTY LINK_DEPENDS "${QL_WEB_RUNTIME}")
set(QL_WEB_PROGRAM "${CMAKE_BINARY_DIR}/program")
set_target_properties(quellmark PROPERTIES SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${QL_WEB_PROGRAM}")

# The icons, drawn from the installed SVG: the manifest's two sizes, a
# maskable one (the artwork within the middle 60 %, on the sky, as a phone
# may cut any shape out of it), the home-screen icon of Apple's phones
# (opaque) and the favicon.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(BROTLI brotli REQUIRED)
find_program(GZIP gzip REQUIRED)
set(QL_SVG "${CMAKE_SOURCE_DIR}/packaging/quellmark.svg")
set(QL_ICONS "${CMAKE_BINARY_DIR}/icons")
set(QL_SKY "#8fd3ff")
file(MAKE_DIRECTORY "${QL_ICONS}")
file(READ "${QL_SVG}" ql_svg_text)
string(REGEX REPLACE "^.*<svg[^>]*viewBox=\"([^\"]*)\"[^>]*>(.*)</svg>.*$" "\\1" ql_svg_box "${ql_svg_text}")
string(REGEX REPLACE "^.*<svg[^>]*>(.*)</svg>.*$" "\\1" ql_svg_inner "${ql_svg_text}")
file(WRITE "${QL_ICONS}/maskable.svg.new"
  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
  "<rect width=\"100\" height=\"100\" fill=\"${QL_SKY}\"/>"
  "<svg x=\"20\" y=\"20\" width=\"60\" height=\"60\" viewBox=\"${ql_svg_box}\">${ql_svg_inner}</svg></svg>\n")
file(COPY_FILE "${QL_ICONS}/maskable.svg.new" "${QL_ICONS}/maskable.svg" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QL_SVG}")
set(QL_ICON_FILES "")
foreach(icon "icon-192:192:${QL_SVG}:" "icon-512:512:${QL_SVG}:"
             "icon-maskable-512:512:${QL_ICONS}/maskable.svg:"
             "apple-touch-icon:180:${QL_SVG}:${QL_SKY}" "favicon-32:32:${QL_SVG}:")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 name)
  list(GET parts 1 size)
  list(GET parts 2 svg)
  list(LENGTH parts n)
  set(background "")
  if(n GREATER 3)
    list(GET parts 3 colour)
    if(colour)
      set(background -b "${colour}")
    endif()
  endif()
  add_custom_command(OUTPUT "${QL_ICONS}/${name}.png"
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${background} -o "${QL_ICONS}/${name}.png" "${svg}"
    DEPENDS "${svg}" VERBATIM)
  list(APPEND QL_ICON_FILES "${QL_ICONS}/${name}.png")
endforeach()

set(QL_WEB_SOURCES "${CMAKE_CURRENT_LIST_DIR}/index.html.in"
    "${CMAKE_CURRENT_LIST_DIR}/manifest.webmanifest.in" "${CMAKE_CURRENT_LIST_DIR}/sw.js.in"
    "${CMAKE_CURRENT_LIST_DIR}/package.cmake" "${CMAKE_SOURCE_DIR}/fonts/Humor-Sans.ttf")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/web_page.stamp"
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${QL_WEB_PROGRAM}
          -DFONT=${CMAKE_SOURCE_DIR}/fonts/Humor-Sans.ttf -DICONS=${QL_ICONS}
          -DSRC=${CMAKE_CURRENT_LIST_DIR} -DOUT=${QUELLMARK_WEB_OUT}
          -DBROTLI=${BROTLI} -DGZIP=${GZIP} -P ${CMAKE_CURRENT_LIST_DIR}/package.cmake
  COMMAND ${CMAKE_COMMAND} -E touch "${CMAKE_BINARY_DIR}/web_page.stamp"
  DEPENDS quellmark ${QL_ICON_FILES} ${QL_WEB_SOURCES}
  COMMENT "Making the served folder ${QUELLMARK_WEB_OUT}" VERBATIM)
add_custom_target(web_page ALL DEPENDS "${CMAKE_BINARY_DIR}/web_page.stamp")
