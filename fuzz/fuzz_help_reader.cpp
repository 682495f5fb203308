// Fuzzes the help file reader and the help window's text path: each input
// is a help file. Every category the index names is looked up by number and
// by name, and its first pages are printed into the help window's area of
// the grid; nothing may be written outside that area, no read may leave the
// image (the sanitizers watch), and every link must be a terminated name.
//
// An input whose first byte is odd is the file as it is; otherwise "*I" and
// a line end come first, so that the index is read. Bit 1 of the first byte
// prints into a one-cell area at the grid's last cell instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "help/help_file.h"
#include "help/help_text.h"

// The grid, without the rest of the platform.
std::array<uint8_t, kScreenBytes> screenGrid{};

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_help_reader: %s\n", what);
    std::abort();
}

HelpPrinter printer;

uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

bool Inside(size_t cell, int top, int left, int bottom, int right) {
    int row = static_cast<int>(cell / kScreenCols) + 1, col = static_cast<int>(cell % kScreenCols) + 1;
    return row >= top && row <= bottom && col >= left && col <= right;
}

void PrintCategory(const HelpImage& image, size_t text, int top, int left, int bottom, int right) {
    for (size_t i = 0; i < screenGrid.size(); ++i) screenGrid[i] = Pattern(i);
    HelpPrinterStart(printer, top, left, bottom, right, 0x0E);
    for (int page = 0; page < 4; ++page) {
        size_t pos = 0;
        if (!HelpPageStart(image, text, page, pos)) break;
        bool later = HelpPrintPage(printer, image, pos, 0x0C, 0x0E);
        if (printer.row < 0 || printer.row >= printer.rows || printer.col < 0 || printer.col > printer.cols)
            Broken("position outside the area");
        if (printer.linkCount < 0 || printer.linkCount > kHelpMaxLinks) Broken("link count");
        for (int i = 0; i < printer.linkCount; ++i) {
            const HelpLink& link = printer.links[static_cast<size_t>(i)];
            if (link.length < 0 || link.length > kHelpLineMax || link.name[link.length] != '\0') Broken("link name");
            if (!HelpLinkShown(printer, i)) continue;
            HelpPaintLink(printer, i, 0x71);
            size_t found = 0;
            if (HelpFindCategory(image, 0, link.name, found) && found > image.size) Broken("offset past the end");
        }
        if (!later) break;
    }
    for (size_t cell = 0; cell < screenGrid.size() / 2; ++cell)
        if (!Inside(cell, top, left, bottom, right) &&
            (screenGrid[cell * 2] != Pattern(cell * 2) || screenGrid[cell * 2 + 1] != Pattern(cell * 2 + 1)))
            Broken("written outside the area");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes = data[0] & 1 ? std::string() : std::string("*I\r\n");
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    HelpImage image{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    bool corner = (data[0] & 2) != 0;
    int top = corner ? 25 : 7, left = corner ? 80 : 11, bottom = corner ? 25 : 20, right = corner ? 80 : 70;

    size_t pos = 0;
    HelpLine line;
    for (int n = 0; n < 64; ++n) {
        size_t before = pos;
        if (!HelpReadLine(image, pos, line)) break;
        if (pos <= before || line.length < 0 || line.length > kHelpLineMax || line.text[line.length] != '\0')
            Broken("line read");
    }

    // The first line as the reader takes it, then the records after it.
    pos = 0;
    HelpReadLine(image, pos, line);
    for (int n = 0; n < 8 && pos + kHelpRecordBytes <= image.size; ++n, pos += kHelpRecordBytes) {
        const uint8_t* record = image.data + pos;
        int number = record[0] | record[1] << 8;
        char name[kHelpNameBytes + 1] = {};
        std::memcpy(name, record + 2, kHelpNameBytes);
        size_t text = 0;
        if (HelpFindCategory(image, number, nullptr, text)) {
            if (text > image.size) Broken("offset past the end");
            PrintCategory(image, text, top, left, bottom, right);
        }
        if (HelpFindCategory(image, 0, name, text) && text > image.size) Broken("offset past the end");
    }
    return 0;
}
