# Makes the folder the service serves (cmake -P): the program, the font and
# the icons under names that carry their content's hash, so that a browser may
# keep them for good; the page, the web app manifest and the service worker,
# which name those files and are asked for again each time; and beside every
# file its brotli and gzip copies, which the service sends as they are.
#
# -DPROGRAM=dir of quellmark.js/.wasm  -DFONT=ttf  -DICONS=dir of the PNGs
# -DSRC=platform/web  -DOUT=served folder  -DBROTLI=brotli  -DGZIP=gzip
foreach(v PROGRAM FONT ICONS SRC OUT BROTLI GZIP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "package.cmake needs -D${v}=")
  endif()
endforeach()
file(MAKE_DIRECTORY "${OUT}")

set(kept "")       # every file of the served folder, by name
set(precache "")   # what the service worker keeps for offline play
set(tags "")

# Copies src into the folder as base.HASH.ext and sets var to that name.
function(hashed var src)
  file(SHA256 "${src}" sum)
  string(SUBSTRING "${sum}" 0 12 short)
  get_filename_component(name "${src}" NAME)
  string(REGEX REPLACE "^([^.]+)\\.(.*)$" "\\1.${short}.\\2" out_name "${name}")
  if(NOT EXISTS "${OUT}/${out_name}")
    file(COPY_FILE "${src}" "${OUT}/${out_name}")
  endif()
  set(${var} "${out_name}" PARENT_SCOPE)
  set(kept ${kept} "${out_name}" PARENT_SCOPE)
  set(precache ${precache} "${out_name}" PARENT_SCOPE)
  set(tags "${tags}${short}" PARENT_SCOPE)
endfunction()

hashed(QL_JS "${PROGRAM}/quellmark.js")
hashed(QL_WASM "${PROGRAM}/quellmark.wasm")
hashed(QL_FONT "${FONT}")
hashed(QL_ICON_192 "${ICONS}/icon-192.png")
hashed(QL_ICON_512 "${ICONS}/icon-512.png")
hashed(QL_ICON_MASKABLE "${ICONS}/icon-maskable-512.png")
hashed(QL_ICON_APPLE "${ICONS}/apple-touch-icon.png")
hashed(QL_FAVICON "${ICONS}/favicon-32.png")
string(SHA256 QL_BUILD "${tags}")
string(SUBSTRING "${QL_BUILD}" 0 12 QL_BUILD)

# The palette's sky, the page's own background.
set(QL_SKY "#8fd3ff")
set(QL_PRECACHE "")
foreach(name ./ manifest.webmanifest ${precache})
  string(APPEND QL_PRECACHE "  '${name}',\n")
endforeach()
configure_file("${SRC}/index.html.in" "${OUT}/index.html" @ONLY)
configure_file("${SRC}/manifest.webmanifest.in" "${OUT}/manifest.webmanifest" @ONLY)
configure_file("${SRC}/sw.js.in" "${OUT}/sw.js" @ONLY)
list(APPEND kept index.html manifest.webmanifest sw.js)

# Files of earlier builds go; the service would otherwise go on serving them.
file(GLOB present RELATIVE "${OUT}" "${OUT}/*")
foreach(name ${present})
  string(REGEX REPLACE "\\.(br|gz)$" "" base "${name}")
  list(FIND kept "${base}" at)
  if(at LESS 0)
    file(REMOVE "${OUT}/${name}")
  endif()
endforeach()

# The compressed copies, made again only when the file is newer. A copy that
# comes out no smaller (the PNGs) is not kept, and the file itself goes
# instead; those few small files are tried again at each build.
foreach(name ${kept})
  set(f "${OUT}/${name}")
  foreach(kind br gz)
    if(EXISTS "${f}.${kind}" AND NOT "${f}" IS_NEWER_THAN "${f}.${kind}")
      continue()
    endif()
    if(kind STREQUAL "br")
      execute_process(COMMAND "${BROTLI}" -q 11 -f -k -o "${f}.br" "${f}" RESULT_VARIABLE rc)
    else()
      execute_process(COMMAND "${GZIP}" -9 -n -c "${f}" OUTPUT_FILE "${f}.gz" RESULT_VARIABLE rc)
    endif()
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot compress ${f} (${kind})")
    endif()
    # brotli gives its output the input's time, cut to the second: the
    # service takes a copy only when it is at least as new as the file.
    file(TOUCH_NOCREATE "${f}.${kind}")
    file(SIZE "${f}" plain_size)
    file(SIZE "${f}.${kind}" packed_size)
    if(NOT packed_size LESS plain_size)
      file(REMOVE "${f}.${kind}")
    endif()
  endforeach()
endforeach()
