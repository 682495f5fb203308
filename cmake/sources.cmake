# Source lists shared by the main build (CMakeLists.txt) and the fuzz build
# (fuzz/CMakeLists.txt), relative to the project root. Every other source of
# the folders the main build globs goes into tulvex_core.

# The disk layer: drive table, DOS names and paths, files, searches, stamps,
# critical errors, code page 437. Needs no screen and no terminal.
set(TULVEX_DISK_SOURCES
  platform/cp437.cpp
  platform/critical.cpp
  platform/dos_file.cpp
  platform/dos_names.cpp
  platform/dos_search.cpp
  platform/dos_time.cpp
  platform/drive_table.cpp
  platform/drives.cpp
  platform/file_stat.cpp
  platform/temp_mark.cpp)

# The central directory scan and the member-name rule, on the disk layer.
set(TULVEX_READER_SOURCES
  catalogue/member_names.cpp
  catalogue/zip_format.cpp
  catalogue/zip_scan.cpp)

# The terminal backend: the only code that uses ncurses.
set(TULVEX_TERMINAL_SOURCES
  platform/terminal.cpp)

# The key decoder with the type-ahead buffer and the headless backend that
# feed it (part of tulvex_core; the key fuzz target builds them alone).
set(TULVEX_KEY_SOURCES
  platform/backend.cpp
  platform/key_decode.cpp
  platform/keyboard.cpp
  platform/headless.cpp
  platform/video.cpp)

# The help file reader and the help window's text path (part of tulvex_core;
# the help fuzz target builds them alone).
set(TULVEX_HELP_SOURCES
  help/help_file.cpp
  help/help_text.cpp)

# The tree cache file's bytes (part of tulvex_core; the tree fuzz target
# builds them alone, on the disk layer's name rules).
set(TULVEX_TREE_SOURCES
  tree/tree_cache.cpp)
