# cmake -DBUILD_DIR=... -DWORK=... -DAPP_ID=... -P check_package.cmake
# Packs the build with CPack's DEB generator, unpacks the package into a
# scratch root with dpkg -x and checks what apt would install.
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail message)
  list(APPEND failures "${message}")
endmacro()
macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/root")
run(cpack -G DEB -B "${WORK}" --config "${BUILD_DIR}/CPackConfig.cmake")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}\n${err}")
endif()
file(GLOB deb "${WORK}/vellorplus_*.deb")
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${WORK}, found: ${deb}")
endif()

# The control fields apt and the archive read.
foreach(field IN ITEMS Package Section Depends Maintainer Description)
  run(dpkg-deb -f "${deb}" ${field})
  string(STRIP "${out}" ${field})
endforeach()
if(NOT Package STREQUAL "vellorplus")
  fail("Package: ${Package}")
endif()
if(NOT Section STREQUAL "web")
  fail("Section: ${Section}")
endif()
if(NOT Maintainer MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
  fail("Maintainer is not a name and an address: ${Maintainer}")
endif()
# The engine library from dpkg-shlibdeps, and what the engine starts at run
# time, which no library dependency names.
foreach(needed IN ITEMS libwebkit2gtk-4.1-0 libgtkmm-3.0-1v5 bubblewrap xdg-dbus-proxy fonts-noto-cjk
                       libegl-mesa0 libgl1-mesa-dri hunspell-en-us)
  if(NOT Depends MATCHES "(^|, )${needed}( |,|$)")
    fail("Depends lacks ${needed}: ${Depends}")
  endif()
endforeach()
if(NOT Description MATCHES "ブラウザー" OR NOT Description MATCHES "web browser")
  fail("Description is not in Japanese and English:\n${Description}")
endif()

run(dpkg-deb -x "${deb}" "${WORK}/root")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed:\n${err}")
endif()
set(expected
  usr/bin/vellorplus
  usr/share/applications/${APP_ID}.desktop
  usr/share/doc/vellorplus/changelog.gz
  usr/share/doc/vellorplus/copyright
  usr/share/icons/hicolor/16x16/apps/${APP_ID}.png
  usr/share/icons/hicolor/32x32/apps/${APP_ID}.png
  usr/share/icons/hicolor/48x48/apps/${APP_ID}.png
  usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
  usr/share/man/ja/man1/vellorplus.1.gz
  usr/share/man/man1/vellorplus.1.gz
  usr/share/metainfo/${APP_ID}.metainfo.xml)
file(GLOB_RECURSE unpacked LIST_DIRECTORIES false RELATIVE "${WORK}/root" "${WORK}/root/*")
list(SORT unpacked)
if(NOT unpacked STREQUAL expected)
  string(REPLACE ";" "\n  " got "${unpacked}")
  fail("package tree differs from the expected one; got:\n  ${got}")
endif()

# Debian ships programs stripped; their debugging symbols go elsewhere.
run(file -b "${WORK}/root/usr/bin/vellorplus")
if(NOT out MATCHES "ELF" OR NOT out MATCHES ", stripped")
  fail("usr/bin/vellorplus is not a stripped ELF program: ${out}")
endif()

# Both manual pages render cleanly, the Japanese one as UTF-8.
foreach(page IN ITEMS man/man1 man/ja/man1)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80
                          man --warnings -E UTF-8 -l "${WORK}/root/usr/share/${page}/vellorplus.1.gz"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "vellorplus")
    fail("${page}/vellorplus.1 does not render cleanly:\n${err}")
  endif()
endforeach()
file(READ "${WORK}/root/usr/share/man/ja/man1/vellorplus.1.gz" head LIMIT 2 HEX)
if(NOT head STREQUAL "1f8b")
  fail("manual pages are not gzip-compressed")
endif()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "package ${deb} is complete")
