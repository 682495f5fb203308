# `cmake --install` (and `make install PREFIX=...`): the shell, its archivers
# and its help file together in one program directory, PREFIX/lib/tulvex,
# where the shell looks for its companions; a `tulvex` command in PREFIX/bin
# that is a relative link to the shell there, so the installed tree can be
# moved as a whole. The archivers stay off the PATH under their own names.
include(GNUInstallDirs)
set(TULVEX_INSTALL_PROGRAM_DIR lib/tulvex)

install(TARGETS tulvex RUNTIME DESTINATION ${TULVEX_INSTALL_PROGRAM_DIR})
if(TARGET pkzip)
  install(TARGETS pkzip pkunzip RUNTIME DESTINATION ${TULVEX_INSTALL_PROGRAM_DIR})
endif()
# The help compiler writes the help file into the program directory of the
# build; an install made before it exists goes without it.
install(FILES ${TULVEX_BIN_DIR}/TULVEX.HLP DESTINATION ${TULVEX_INSTALL_PROGRAM_DIR} OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/tulvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What pkzip and pkunzip take and do, for a user who runs them by hand.
install(FILES ${CMAKE_SOURCE_DIR}/docs/archivers.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(CODE [[
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bin}")
  file(REMOVE "${bin}/tulvex")
  file(CREATE_LINK ../lib/tulvex/tulvex "${bin}/tulvex" SYMBOLIC)
  message(STATUS "Installing: ${bin}/tulvex -> ../lib/tulvex/tulvex")
]])

# `make deb` (the `deb` target): the Debian package tulvex_VERSION_ARCH.deb
# in the build folder, made from this install by cmake/deb.cmake. With
# TULVEX_LINTIAN=off in the environment the lintian check is left out.
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/deb.cmake
  VERBATIM USES_TERMINAL)
add_dependencies(deb tulvex)
if(TARGET pkzip)
  add_dependencies(deb pkzip pkunzip help_file)
endif()
