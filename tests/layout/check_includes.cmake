# Keeps the includes between the program's folders in one direction:
# shell -> favorites -> browse -> ui -> rules and settings, with the history
# store (history/) below the windows and above the rules. Every rules/
# folder is one library (GLib only) and may include only rules and
# settings; the engine (browse/engine/) sees of the windows only the
# interface it implements, and of the toolkit below them only what it links
# (header-only parts, such as the trace marks); nothing outside the engine includes WebKit, and
# nothing in rules/ or settings/ includes GTK.
#
#   cmake -DSOURCE_DIR=<src> -P check_includes.cmake

cmake_minimum_required(VERSION 3.25)

function(layer_of path out)
  if(path MATCHES "^browse/engine/")
    set(layer engine)
  elseif(path MATCHES "^[a-z]+/rules/")
    set(layer rules)
  elseif(path MATCHES "^([a-z]+)/")
    set(layer "${CMAKE_MATCH_1}")
  else()
    set(layer top)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# What each layer may include, besides itself.
set(below_settings "")
set(below_rules settings)
set(below_history rules settings)
set(below_ui rules settings)
set(below_browse ui history rules settings)
set(below_favorites browse ui history rules settings)
set(below_shell favorites browse ui history rules settings)
set(below_engine ui rules settings)
set(below_top shell favorites browse ui history rules settings engine)
# The windows' headers the engine implements or uses.
set(engine_may browse/WebView.h browse/Command.h)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(file IN LISTS files)
  layer_of("${file}" from)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^#include [<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include \"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      layer_of("${target}" to)
      if(to STREQUAL from OR to IN_LIST below_${from})
        continue()
      endif()
      if(from STREQUAL engine AND target IN_LIST engine_may)
        continue()
      endif()
      list(APPEND faults "${file} (${from}) includes ${target} (${to})")
    elseif(line MATCHES "^#include <(webkit2|JavaScriptCore|jsc)/")
      if(NOT from STREQUAL engine)
        list(APPEND faults "${file} (${from}) includes WebKit: ${line}")
      endif()
    elseif(line MATCHES "^#include <(gtk|gtkmm|gdk|gdkmm|atk|atkmm|pango|pangomm|X11)[/-]")
      if(from STREQUAL rules OR from STREQUAL settings)
        list(APPEND faults "${file} (${from}) includes a toolkit header: ${line}")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "${count} files, every include in its layer's direction")
