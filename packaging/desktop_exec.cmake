# corvellan_desktop_exec(<variable> <path>): the Exec value of a desktop entry that starts the
# program at <path> with no argument. A path with a space or another character that the entry's
# command line reserves is quoted and escaped, as the desktop's launcher unquotes it.
function(corvellan_desktop_exec variable path)
  if(path MATCHES "[\t\r\n]")
    message(FATAL_ERROR "The install prefix must not hold a tab or a line break: ${path}")
  endif()
  # A percent sign would start a field code, quoted or not.
  string(REPLACE "%" "%%" value "${path}")
  if(value MATCHES [=[[ "'\<>~|&;$*?#()`]]=])
    # Inside quotes a backslash, a double quote, a backtick and a dollar sign take a backslash,
    # which itself is written twice in the entry's text.
    string(REPLACE [=[\]=] [=[\\\\]=] value "${value}")
    foreach(character [=["]=] [=[`]=] [=[$]=])
      string(REPLACE "${character}" "\\\\${character}" value "${value}")
    endforeach()
    set(value "\"${value}\"")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
