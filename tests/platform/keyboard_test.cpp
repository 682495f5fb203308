// The BIOS keyboard and the clock on the headless backend: type-ahead,
// discard, the Insert toggle, snapshots, timed waits and the local time.
#include "platform/term/keyboard.h"

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "platform/term/backend.h"
#include "platform/term/clock.h"
#include "platform/term/console.h"
#include "platform/term/headless.h"

namespace {

HarnessSetup Bare(std::vector<ScriptKey> keys) {
    HarnessSetup setup;
    setup.keys = std::move(keys);
    setup.startUp = false;
    return setup;
}

TEST(Keyboard, DiscardDropsEveryKeyTypedSoFarAndNoLaterOne) {
    // More keys than the backend hands over at once, all typed already.
    std::vector<ScriptKey> keys(300, K(KeyChar('a')));
    keys.push_back(K(KeyChar('b'), 500));
    HarnessResult result = RunHeadless(Bare(keys), [] {
        BiosDiscardKeys();
        Report("waiting %zu", KeyboardCount());
        Report("%04X", BiosReadKey());
        Report("left %zu", HeadlessKeysLeft());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "waiting 0\n3062\nleft 0\n");
}

TEST(Keyboard, InsTogglesOnArrival) {
    HarnessSetup setup = Bare({K(kKeyIns), K(KeyChar('x')), K(kKeyIns, 100)});
    HarnessResult result = RunHeadless(setup, [] {
        Report("before %d", BiosInsertState() ? 1 : 0);
        uint16_t ins = BiosReadKey();
        uint16_t x = BiosReadKey();
        // Both keys arrived together; the later Ins has not come yet.
        Report("%04X %04X insert %d", ins, x, BiosInsertState());
        uint16_t late = BiosReadKey();
        Report("%04X insert %d", late, BiosInsertState());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "before 0\n5200 2D78 insert 1\n5200 insert 0\n");
}

TEST(Keyboard, SnapshotShowsTheScreenTheKeyWasReadOn) {
    HarnessSetup setup = Bare({K(KeyChar('a')), Snap(KeyChar('b'))});
    HarnessResult result = RunHeadless(setup, [] {
        ConsoleClear();
        ConsolePuts("one");
        BiosReadKey();
        ConsolePuts(" two");
        BiosReadKey();
        ConsolePuts(" three");
        BiosReadKey();   // the script has run out
    });
    ASSERT_EQ(result.how, HarnessResult::KeysRanOut) << result.stdErr;
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_EQ(result.snapshots[0].Text(1, 1, 8), "one two ") << result.snapshots[0].Dump();
    EXPECT_EQ(result.screen.Text(1, 1, 13), "one two three") << result.screen.Dump();
}

TEST(Clock, WaitsCostVirtualTime) {
    HarnessSetup setup = Bare({K(KeyChar('k'), 5000)});
    HarnessResult result = RunHeadless(setup, [] {
        HeadlessSetNow(2024, 2, 29, 23, 59, 58);
        uint32_t start = ClockMs();
        while (ClockMs() - start < 2000) ClockIdle();
        uint32_t waited = ClockMs() - start;
        DosDateTime now = DosNow();
        Report("waited %s", waited >= 2000 && waited < 2020 ? "2 s" : "wrong");
        Report("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute, now.second);
        // Waiting for a key lets the clock run to the key's arrival.
        BiosReadKey();
        Report("key at %u", static_cast<unsigned>(ClockMs()));
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "waited 2 s\n2024-03-01 00:00:00\nkey at 5000\n");
}

}  // namespace
