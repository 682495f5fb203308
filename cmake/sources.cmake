# Source lists shared by the main build (CMakeLists.txt) and the fuzz build
# (fuzz/CMakeLists.txt), relative to the project root. Every other source of
# the folders the main build globs goes into tulvex_core.

# The disk layer: drive table, DOS names and paths, files, searches, stamps,
# critical errors, code page 437. Needs no screen and no terminal.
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

# The central directory scan and the member-name rule, on the disk layer.
set(TULVEX_READER_SOURCES
  catalogue/zip/member_names.cpp
  catalogue/zip/zip_format.cpp
  catalogue/zip/zip_scan.cpp)

# The terminal backend: the only code that uses ncurses.
set(TULVEX_TERMINAL_SOURCES
  platform/term/terminal.cpp)

# The key decoder with the type-ahead buffer and the headless backend that
# feed it (part of tulvex_core; the key fuzz target builds them alone).
set(TULVEX_KEY_SOURCES
  platform/term/backend.cpp
  platform/term/key_decode.cpp
  platform/term/keyboard.cpp
  platform/term/headless.cpp
  platform/term/video.cpp)

# The help file reader and the help window's text path (part of tulvex_core;
# the help fuzz target builds them alone).
set(TULVEX_HELP_SOURCES
  help/help_file.cpp
  help/help_text.cpp)

# The tree cache file's bytes (part of tulvex_core; the tree fuzz target
# builds them alone, on the disk layer's name rules).
set(TULVEX_TREE_SOURCES
  tree/tree_cache.cpp)
