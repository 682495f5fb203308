// The comment screen's work file: a temporary file of fixed-width records
// (a space, record 0, record 1, ..., a space), addressed by record number,
// so that only one page of lines needs to be in memory.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/disk/dos_file.h"

struct WorkFile {
    TempFile temp;      // removed on every way out
    DosFilePtr file;    // closed before the file is removed
    int width = 0;
    int records = 0;

    WorkFile() = default;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    ~WorkFile() { Discard(); }

    // Creates an exclusive temporary file in the work folder (the current
    // directory when it can be written, WorkFolder), opened for reading and
    // writing, and writes its leading space; 1 or 0.
    int Create(int recordWidth);
    // Appends the next record: `text` cut or filled with spaces to the width.
    int Append(std::string_view text);
    // Ends the writing with the trailing space and flushes; 1 or 0.
    int Finish();
    // Record `index` into `out` (width characters and a NUL); 1 or 0.
    int Read(int index, char* out);
    // Writes `text` (width characters) as record `index`; 1 or 0.
    int Write(int index, const char* text);
    // Closes and removes the file.
    void Discard();
};
