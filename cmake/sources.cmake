# The sources the fuzz build (fuzz/CMakeLists.txt) compiles, relative to the
# project root: each fuzz target builds only what it exercises, without the
# libraries of the main build (one a folder, see cmake/library.cmake). The
# main build stops when a name here no longer exists.

# What the ZIP reading and the archivers use of the disk layer
# (platform/disk/): drive table, DOS names and paths, files, searches,
# stamps, critical errors, code page 437.
set(TULVEX_DISK_SOURCES
  platform/disk/cp437.cpp
  platform/disk/critical.cpp
  platform/disk/dos_file.cpp
  platform/disk/dos_names.cpp
  platform/disk/dos_search.cpp
  platform/disk/dos_time.cpp
  platform/disk/drive_table.cpp
  platform/disk/drives.cpp
  platform/disk/file_stat.cpp
  platform/disk/temp_mark.cpp)

# The ZIP records, the central directory scan and the member-name rule
# (catalogue/zip/), on the disk layer.
set(TULVEX_ZIP_SOURCES
  catalogue/zip/member_names.cpp
  catalogue/zip/zip_format.cpp
  catalogue/zip/zip_scan.cpp)

# The key decoder with the type-ahead buffer and the headless backend that
# feed it (in platform/term/).
set(TULVEX_KEY_SOURCES
  platform/term/backend.cpp
  platform/term/key_decode.cpp
  platform/term/keyboard.cpp
  platform/term/headless.cpp
  platform/term/video.cpp)

# The help file reader and the help window's text path (in help/).
set(TULVEX_HELP_SOURCES
  help/help_file.cpp
  help/help_text.cpp)

# The tree cache file's bytes (in tree/), on the disk layer's name rules.
set(TULVEX_TREE_SOURCES
  tree/tree_cache.cpp)
