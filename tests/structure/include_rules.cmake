cmake_minimum_required(VERSION 3.25)
# Checks the layering of src/ from the include lines of its files: which folder may include what.
#   cmake -DSOURCE_DIR=<checkout> -P include_rules.cmake
# Fails with every offending line when a rule is broken.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(src ${SOURCE_DIR}/src)
set(violations "")

# check(<folder> <forbidden include regex> <why> [SKIP <relative path prefixes>...])
function(check folder forbidden why)
  cmake_parse_arguments(rule "" "" "SKIP" ${ARGN})
  file(GLOB_RECURSE files ${src}/${folder}/*.cpp ${src}/${folder}/*.hpp ${src}/${folder}/*.h ${src}/${folder}/*.in)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${src} ${file})
    set(skipped FALSE)
    foreach(prefix IN LISTS rule_SKIP)
      if(relative MATCHES "^${prefix}")
        set(skipped TRUE)
      endif()
    endforeach()
    if(skipped)
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "${forbidden}")
        list(APPEND violations "src/${relative}: ${line}  (${why})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(toolkit "<(gtk|gdk|glib|glib-unix|gio|gobject|webkit2|jsc|JavaScriptCore|libsoup|libsecret)[/.]")
set(back_end "\"(ffmpeg|groq|subtitles|types)/|\"lib/[^c]|\"lib/c[^o]")

# Only the shell's gtk/ folder speaks to the toolkit.
foreach(folder app lib ffmpeg groq subtitles types platform)
  check(${folder} "${toolkit}" "only src/shell/gtk includes GTK, GLib or WebKit")
endforeach()
check(shell "${toolkit}" "only src/shell/gtk includes GTK, GLib or WebKit" SKIP "shell/gtk/")

# The back end knows nothing of the shell: start-up (src/app) alone brings the two together.
foreach(folder lib ffmpeg groq subtitles types)
  check(${folder} "\"shell/" "the back end includes no shell header")
endforeach()
check(app "\"shell/(gtk/[^d]|[^g])" "start-up reaches the shell through its desktop entry points alone")

# Start-up is the top of the program: nothing includes it.
foreach(folder lib ffmpeg groq subtitles types shell)
  check(${folder} "\"app/" "nothing includes start-up (src/app)")
endforeach()

# The shell reaches the back end only through the command contract.
check(shell "${back_end}" "the shell uses only the command contract (lib/contract) of the back end")

# The command contract stands on the platform layer alone.
check(lib/contract "\"(app/|lib/[^c]|lib/c[^o]|shell/|ffmpeg/|groq/|subtitles/|types/)" "the command contract includes only itself and src/platform")

# The platform layer includes nothing above it.
check(platform "\"(app|lib|shell|ffmpeg|groq|subtitles|types)/" "src/platform includes only itself")

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "include lines break the layering:\n${text}")
endif()
message(STATUS "include lines keep the layering")
