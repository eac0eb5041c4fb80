# cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DDESKTOP_FILE_VALIDATE=...
#       -DAPPSTREAMCLI=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail message)
  list(APPEND failures "${message}")
endmacro()

# A DESTDIR from the caller's environment would put the tree elsewhere.
unset(ENV{DESTDIR})
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (is the program built?):\n${out}")
endif()

# The whole tree: a missing file and a stray one are both faults.
set(applications share/applications/${APP_ID}.desktop)
set(metainfo share/metainfo/${APP_ID}.metainfo.xml)
set(expected
  bin/vellorplus
  ${applications}
  share/doc/vellorplus/changelog.gz
  share/doc/vellorplus/copyright
  share/icons/hicolor/16x16/apps/${APP_ID}.png
  share/icons/hicolor/32x32/apps/${APP_ID}.png
  share/icons/hicolor/48x48/apps/${APP_ID}.png
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/ja/man1/vellorplus.1.gz
  share/man/man1/vellorplus.1.gz
  ${metainfo})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  fail("installed files differ from the expected tree; got:\n  ${got}")
endif()

# Each PNG must really be as large as the folder it sits in says: width and
# height are the big-endian words at bytes 16 and 20 of the header.
foreach(size IN ITEMS 16 32 48)
  set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
  if(EXISTS "${png}")
    file(READ "${png}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dims)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "000000" word "${hex}")
    if(NOT dims STREQUAL "${word}${word}")
      fail("${size}x${size} icon has header size ${dims}")
    endif()
  endif()
endforeach()

# The entry must start the installed program and name the installed icon.
if(EXISTS "${PREFIX}/${applications}")
  file(STRINGS "${PREFIX}/${applications}" lines)
  foreach(key IN ITEMS Exec Icon MimeType)
    set(${key} "${lines}")
    list(FILTER ${key} INCLUDE REGEX "^${key}=")
  endforeach()
  # Links from other programs arrive as the program's arguments.
  if(NOT Exec STREQUAL "Exec=vellorplus %U")
    fail("desktop entry: ${Exec} does not start bin/vellorplus with the addresses given")
  endif()
  foreach(type IN ITEMS text/html application/xhtml+xml x-scheme-handler/http
                        x-scheme-handler/https)
    string(FIND "${MimeType}" "${type};" at)
    if(at EQUAL -1)
      fail("desktop entry: ${MimeType} does not offer the program for ${type}")
    endif()
  endforeach()
  if(NOT Icon STREQUAL "Icon=${APP_ID}")
    fail("desktop entry: ${Icon} is not the installed icon ${APP_ID}")
  endif()
  if(NOT DESKTOP_FILE_VALIDATE)
    fail("desktop-file-validate not found (Debian package desktop-file-utils)")
  else()
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/${applications}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # Warnings and hints count too: the entry is meant to be clean.
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
      fail("desktop-file-validate:\n${out}")
    endif()
  endif()
endif()

if(EXISTS "${PREFIX}/${metainfo}")
  file(READ "${PREFIX}/${metainfo}" xml)
  if(NOT xml MATCHES "<id>${APP_ID}</id>")
    fail("metainfo: the component id is not ${APP_ID}")
  endif()
  if(NOT APPSTREAMCLI)
    fail("appstreamcli not found (Debian package appstream)")
  else()
    execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net "${PREFIX}/${metainfo}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      fail("appstreamcli validate:\n${out}")
    endif()
    # The tree check also finds the desktop entry the launchable names.
    execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${PREFIX}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      fail("appstreamcli validate-tree:\n${out}")
    endif()
  endif()
endif()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "install tree in ${PREFIX} is complete and valid")
