# The layer check on small trees made here, one case each: what it must refuse and
# what it must let through.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P cmake/TestCheckLayers.cmake
# Each case: name | file under src/ | its contents | whether the check passes.
cmake_minimum_required(VERSION 3.25)
set(cases
  "an upward include|value/Value.hpp|#include \"app/Runner.hpp\"|fail"
  "an upward include two layers up|patterns/layout.hpp|#include \"scene/game/cHud.hpp\"|fail"
  "an upward module name|patterns/layout.cpp|auto c = rt.require(\"com.kovira.scene.game.ColorManager\")|fail"
  "an include that climbs|scene/title/x.cpp|#include \"../app/Runner.hpp\"|fail"
  "an include outside the layers|core/x.cpp|#include \"support/TestRuntime.hpp\"|fail"
  "a folder in no layer|extra/x.cpp|#include \"value/Value.hpp\"|fail"
  "a downward include|scene/title/x.cpp|#include \"controller/LightPanel.hpp\"|pass"
  "an include within the layer|core/Data.cpp|#include \"events/Dispatcher.hpp\"|pass"
  "an upward module name in a comment|core/Runtime.hpp|/// for example \"com.kovira.scene.game.cHud\"|pass"
  "a module name of no layer folder|plugin/x.cpp|const char* t = \"com.kovira.model.Translations\"|pass"
  "a system include|value/x.cpp|#include <string>|pass")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  set(tree "${WORK_DIR}/layers-${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${tree}")
  # Every case sits in a tree whose other files are fine, so only its own line decides.
  file(WRITE "${tree}/src/value/Value.hpp" "#pragma once\n#include <string>\n")
  file(WRITE "${tree}/src/app/Runner.cpp" "#include \"scene/title/title.hpp\"\n#include \"value/Value.hpp\"\n")
  file(WRITE "${tree}/src/${file}" "${text}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${SOURCE_DIR}/cmake/CheckLayers.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    message(NOTICE "layer check, ${name}: expected ${expected}, got ${got}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(got STREQUAL fail AND NOT out MATCHES "src/${file}")
    message(NOTICE "layer check, ${name}: refused, but without naming src/${file}\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
