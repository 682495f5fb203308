// The harness itself: what a test leaves behind never reaches the next one.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "lists/tag_list.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "screen/colours.h"

TEST(Harness, ChildStartsFromCleanProgramState) {
    // What an in-process test might leave: a ZIP in use, tags, a key typed
    // ahead, a colour scheme.
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", "C:\\OLD.ZIP");
    archive.memberCount = 3;
    archive.totalSize = 27;
    zipReaderBytesRead = 99;
    tagArray[0] = 1;
    taggedOnlyView = 1;
    KeyboardPush(KeyChar('x'));
    colours.menuAttr = 0x55;
    HarnessSetup setup;
    setup.startUp = false;
    HarnessResult r = RunHeadless(setup, [] {
        Report("zip '%s' %d %u bytes %llu", archive.zipPath, archive.memberCount,
               static_cast<unsigned>(archive.totalSize), static_cast<unsigned long long>(zipReaderBytesRead));
        Report("tags %d %d keys %zu menu %02X", tagArray[0], taggedOnlyView, KeyboardCount(), colours.menuAttr);
    });
    EXPECT_EQ(r.report, "zip '' 0 0 bytes 0\ntags 0 0 keys 0 menu 00\n");
}
