# One library a folder. tulvex_folder_library(NAME) in a folder's own
# CMakeLists.txt makes the static library NAME of that folder's sources (not
# its sub-folders', which are libraries of their own, nor a program's
# main.cpp) and gives it an include folder of its own in the build tree,
# include/NAME, holding one link: the folder's path from the source root
# (platform/disk, screen, ...) pointing at the folder. A library's headers
# are thus found only by the code that links it, itself or through the
# libraries it links; the link line beside the call is the folder's layer
# rule, and an #include of a folder above it fails to compile. There is no
# shared include root.
function(tulvex_folder_include name scope)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${include}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include}/${folder} SYMBOLIC)
  target_include_directories(${name} ${scope} ${include})
endfunction()

function(tulvex_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  tulvex_folder_include(${name} PUBLIC)
endfunction()

# The headers of a folder that is no library (tools/: its programs share
# them): an interface target NAME with the same include folder of its own.
function(tulvex_folder_headers name)
  add_library(${name} INTERFACE)
  tulvex_folder_include(${name} INTERFACE)
endfunction()
