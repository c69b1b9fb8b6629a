# Writes the build's own id into a header, at every build, touching the file only when the id
# changed (so that only the few files that print it compile again). The id is ZORVIK_BUILD_ID when
# given (a build from a source archive), else the checkout's commit, "-dirty" with local changes.
# Run as: cmake -DSOURCE_DIR=... -DOUTPUT=... [-DZORVIK_BUILD_ID=...] -P BuildId.cmake
if(NOT ZORVIK_BUILD_ID)
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT commit)
    set(ZORVIK_BUILD_ID "unknown")
  else()
    execute_process(COMMAND git -C "${SOURCE_DIR}" diff-index --quiet HEAD --
                    RESULT_VARIABLE changed ERROR_QUIET)
    set(ZORVIK_BUILD_ID "${commit}")
    if(changed)
      string(APPEND ZORVIK_BUILD_ID "-dirty")
    endif()
  endif()
endif()
set(text "// Written by cmake/BuildId.cmake at build time.\n#pragma once\n#define ZORVIK_BUILD_ID \"${ZORVIK_BUILD_ID}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
