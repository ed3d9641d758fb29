# The programs a user runs are stripped; their debug information goes into
# PROGRAM.debug beside them, which gdb and the symbolizers find through the
# program's .gnu_debuglink. Sanitizer builds keep theirs in place.
if(MURMEL_SANITIZE)
  set(murmel_split_default OFF)
else()
  set(murmel_split_default ON)
endif()
option(MURMEL_SPLIT_DEBUG "Strip the programs, their debug information in PROGRAM.debug beside them"
  ${murmel_split_default})

function(murmel_split_debug target)
  if(NOT MURMEL_SPLIT_DEBUG)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
