cmake_minimum_required(VERSION 3.25)
# Runs include_rules.cmake over small trees of one file each, so that a rule that stops catching
# what it should (or starts refusing what is allowed) fails here.
#   cmake -DRULES=<include_rules.cmake> -DWORK_DIR=<scratch folder> -P include_rules_cases.cmake
if(NOT RULES OR NOT WORK_DIR)
  message(FATAL_ERROR "RULES and WORK_DIR must be set")
endif()

# <file under src/> | <include line> | caught or allowed
set(cases
  "lib/run.cpp|#include \"shell/gtk/desktop.hpp\"|caught"
  "groq/parallel_translation.cpp|#include \"shell/config.hpp\"|caught"
  "types/records.hpp|#include \"shell/event_sink.hpp\"|caught"
  "platform/log/log.cpp|#include \"shell/context.hpp\"|caught"
  "ffmpeg/install.cpp|#include \"app/run.hpp\"|caught"
  "shell/gtk/desktop.cpp|#include \"app/test_overrides.hpp\"|caught"
  "app/run.cpp|#include \"shell/gtk/window_gtk.hpp\"|caught"
  "app/run.cpp|#include <gtk/gtk.h>|caught"
  "app/run.cpp|#include \"shell/gtk/desktop.hpp\"|allowed"
  "app/run.cpp|#include \"shell/gtk/desktop_services.hpp\"|allowed"
  "app/main.cpp|#include \"lib/invoke_handler.hpp\"|allowed"
)

set(failures "")
set(number 0)
foreach(case IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  set(tree ${WORK_DIR}/case_${number})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/src/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${RULES}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "src/${file}: ${line}" named)
  if(expected STREQUAL "caught" AND (result EQUAL 0 OR named EQUAL -1))
    list(APPEND failures "not caught: src/${file}: ${line}")
  elseif(expected STREQUAL "allowed" AND NOT result EQUAL 0)
    list(APPEND failures "refused: src/${file}: ${line}\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "the include rules misjudge:\n${text}")
endif()
message(STATUS "the include rules catch every case")
