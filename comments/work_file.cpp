// The comment screen's work file of fixed-width records.
#include "comments/work_file.h"

#include <cstring>

#include "platform/disk/work_folder.h"

// Records are appended in order between Create and Finish, then read or overwritten in place by
// number, with `records` as the bound for both. The space written here shifts every record by one
// byte.
int WorkFile::Create(int recordWidth) {
    width = recordWidth;
    records = 0;
    if (temp.Create(WorkFolder()) != 0) return 0;
    file.reset(DosOpen(temp.path, "r+b"));
    if (!file) {
        temp.Remove();
        return 0;
    }
    return std::fputc(' ', file.get()) == EOF ? 0 : 1;
}

int WorkFile::Append(std::string_view text) {
    char record[128];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, text.data(), text.size() < static_cast<size_t>(width) ? text.size() : static_cast<size_t>(width));
    if (std::fwrite(record, 1, static_cast<size_t>(width), file.get()) != static_cast<size_t>(width)) return 0;
    // Counted only after a full write, so Read and Write refuse the number of a record that
    // failed.
    ++records;
    return 1;
}

int WorkFile::Finish() {
    return std::fputc(' ', file.get()) != EOF && std::fflush(file.get()) == 0 ? 1 : 0;
}

int WorkFile::Read(int index, char* out) {
    out[0] = '\0';
    if (index < 0 || index >= records) return 0;
    // With a width of 80, record 2 starts at byte 1 + 2 * 80 = 161.
    if (std::fseek(file.get(), 1L + static_cast<long>(index) * width, SEEK_SET) != 0) return 0;
    if (std::fread(out, 1, static_cast<size_t>(width), file.get()) != static_cast<size_t>(width)) return 0;
    out[width] = '\0';
    return 1;
}

int WorkFile::Write(int index, const char* text) {
    if (index < 0 || index >= records) return 0;
    // C also requires this seek when the stream turns from reading to writing.
    if (std::fseek(file.get(), 1L + static_cast<long>(index) * width, SEEK_SET) != 0) return 0;
    if (std::fwrite(text, 1, static_cast<size_t>(width), file.get()) != static_cast<size_t>(width)) return 0;
    // Flushing now lets a failed buffered write show in this result.
    return std::fflush(file.get()) == 0 ? 1 : 0;
}

void WorkFile::Discard() {
    file.reset();
    temp.Remove();
}
