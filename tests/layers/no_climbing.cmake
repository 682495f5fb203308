# A quoted #include is looked up beside the including file first, so one
# that climbs out of its folder ("../shell/menu.h") would pass by the
# libraries' include folders. None of the product's sources has one
# (cmake -P, ROOT: the source root).
set(found)
foreach(folder platform screen catalogue lists tree archiver comments help shell tools)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\.")
    foreach(line IN LISTS lines)
      list(APPEND found "${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" found)
  message(FATAL_ERROR "includes that climb out of their folder:\n${found}")
endif()
