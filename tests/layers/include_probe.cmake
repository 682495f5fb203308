# Plants one #include in a file and compiles it against a library's include
# folders, as a source of that library would be compiled (cmake -P).
#   COMPILER  the C++ compiler
#   INCLUDES  the library's include folders, separated by '|'
#   HEADER    the header the file includes
#   EXPECT    ok: it must compile; refused: it must fail because the
#             header is not found (any other failure fails the check)
#   WORK      a folder of this check's own
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/planted.cpp "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" folders "${INCLUDES}")
set(flags)
foreach(folder IN LISTS folders)
  list(APPEND flags -I${folder})
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${WORK}/planted.cpp
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(EXPECT STREQUAL "ok")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "#include \"${HEADER}\" does not compile against ${INCLUDES}:\n${errors}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "#include \"${HEADER}\" compiles against ${INCLUDES}: the layer rule lets it through")
  endif()
  string(FIND "${errors}" "${HEADER}: No such file" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "#include \"${HEADER}\" fails for another reason:\n${errors}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is ok or refused, not '${EXPECT}'")
endif()
