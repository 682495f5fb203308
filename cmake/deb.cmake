# Builds the Debian package tulvex_VERSION_ARCH.deb from a build, with
# dpkg-deb: run as
#   cmake -DBUILD_DIR=build -DSOURCE_DIR=. -DVERSION=1.0.0 -P cmake/deb.cmake
# (the `deb` target of the build does). The tree is the install under /usr
# (cmake/install.cmake) with the manual page compressed, the copyright file
# and the changelog; the dependencies come from the programs themselves
# (dpkg-shlibdeps, and the libzip package for the libzip pkunzip loads);
# the maintainer script postrm removes, on removal, the
# tree caches earlier versions left in the program folder. The package is
# written into BUILD_DIR, an older one
# there removed first. With lintian installed it is checked (unless
# TULVEX_LINTIAN=off), and an error fails the build.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "deb.cmake: -D${var}=... is missing")
  endif()
endforeach()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deb: ${ARGN} failed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

foreach(tool dpkg dpkg-deb dpkg-shlibdeps gzip)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "deb: ${tool} is not installed (Debian package dpkg-dev, gzip)")
  endif()
endforeach()

set(stage "${BUILD_DIR}/deb-root")
file(REMOVE_RECURSE "${stage}")
run(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr --strip)
foreach(file lib/tulvex/tulvex lib/tulvex/pkzip lib/tulvex/pkunzip lib/tulvex/TULVEX.HLP)
  if(NOT EXISTS "${stage}/usr/${file}")
    message(FATAL_ERROR "deb: the build has no ${file}; build the targets tulvex, pkzip, pkunzip, help_file")
  endif()
endforeach()

# The manual page compressed as Debian keeps them; the copyright file and
# the changelog beside the package's other documents (the archivers' page).
run(gzip -9nf "${stage}/usr/share/man/man1/tulvex.1")
set(doc "${stage}/usr/share/doc/tulvex")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${SOURCE_DIR}/cmake/deb/copyright" "${doc}/copyright")
set(TULVEX_VERSION "${VERSION}")
configure_file("${SOURCE_DIR}/cmake/deb/changelog" "${doc}/changelog" @ONLY)
run(gzip -9nf "${doc}/changelog")
# The archivers' page, installed there already, compressed as Debian keeps
# documents of more than a few kilobytes.
run(gzip -9nf "${doc}/archivers.md")

# Files 0644, folders and programs 0755, whatever the umask was.
run(chmod -R u=rwX,go=rX "${stage}")

# dpkg-shlibdeps reads a debian/control of the package being built.
set(work "${BUILD_DIR}/deb-shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: tulvex\n\nPackage: tulvex\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O -e${stage}/usr/lib/tulvex/tulvex -e${stage}/usr/lib/tulvex/pkzip
                        -e${stage}/usr/lib/tulvex/pkunzip
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE shlibs ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "deb: dpkg-shlibdeps failed:\n${shlibs}${err}")
endif()
set(TULVEX_DEPENDS "${CMAKE_MATCH_1}")
file(REMOVE_RECURSE "${work}")
# pkunzip loads libzip only when a member needs it (no NEEDED entry for
# dpkg-shlibdeps to see): the package of the shared object it loads, as
# that package's shlibs file names it.
run(strings -a "${stage}/usr/lib/tulvex/pkunzip")
if(NOT run_output MATCHES "(libzip\\.so\\.[0-9]+)")
  message(FATAL_ERROR "deb: pkunzip names no libzip shared object")
endif()
run(dpkg -S "${CMAKE_MATCH_1}")
if(NOT run_output MATCHES "^([^:,\n]+)")
  message(FATAL_ERROR "deb: no package holds ${CMAKE_MATCH_1}")
endif()
run(dpkg-query --control-show "${CMAKE_MATCH_1}" shlibs)
if(NOT run_output MATCHES "libzip [0-9]+ ([^\n]+)")
  message(FATAL_ERROR "deb: the libzip package states no shlibs")
endif()
string(STRIP "${CMAKE_MATCH_1}" libzipDepends)
string(APPEND TULVEX_DEPENDS ", ${libzipDepends}")

run(dpkg --print-architecture)
string(STRIP "${run_output}" TULVEX_ARCH)

# Installed-Size in KiB, and the md5sums of every file.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT files)
set(bytes 0)
set(sums "")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${stage}/${file}")
    math(EXPR bytes "${bytes} + 1024")
    continue()
  endif()
  file(SIZE "${stage}/${file}" size)
  math(EXPR bytes "${bytes} + (${size} + 1023) / 1024 * 1024")
  file(MD5 "${stage}/${file}" md5)
  string(APPEND sums "${md5}  ${file}\n")
endforeach()
math(EXPR TULVEX_INSTALLED_SIZE "${bytes} / 1024")
file(MAKE_DIRECTORY "${stage}/DEBIAN")
configure_file("${SOURCE_DIR}/cmake/deb/control" "${stage}/DEBIAN/control" @ONLY)
file(WRITE "${stage}/DEBIAN/md5sums" "${sums}")
# On removal, the tree caches earlier versions left in the program folder.
file(COPY_FILE "${SOURCE_DIR}/cmake/deb/postrm" "${stage}/DEBIAN/postrm")
run(chmod 0755 "${stage}/DEBIAN/postrm")
run(chmod 0644 "${stage}/DEBIAN/control" "${stage}/DEBIAN/md5sums")
run(chmod 0755 "${stage}/DEBIAN")

file(GLOB old "${BUILD_DIR}/tulvex_*.deb")
if(old)
  file(REMOVE ${old})
endif()
set(deb "${BUILD_DIR}/tulvex_${VERSION}_${TULVEX_ARCH}.deb")
run(dpkg-deb --root-owner-group -Zxz --build "${stage}" "${deb}")
file(REMOVE_RECURSE "${stage}")
message(STATUS "deb: ${deb}")

find_program(lintian lintian)
if(lintian AND NOT "$ENV{TULVEX_LINTIAN}" STREQUAL "off")
  execute_process(COMMAND ${lintian} --fail-on error "${deb}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${deb}")
    message(FATAL_ERROR "deb: lintian reports errors; the package is removed")
  endif()
endif()
