// A lens move and its read-back (io/LensMove.h) over a scripted lens: for each pattern the
// callers use, the exact order of writes, pauses and reads, the outcome and the mismatch
// reports, with a lens that confirms at once, after a few reads, never, refuses its reads,
// or a move that is asked to stop.
#include "LensMove.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Options = kio::LensMoveOptions;
using Outcome = kio::LensMoveResult::Outcome;

constexpr unsigned kFrom = 1000;
constexpr unsigned kTarget = 1500;

// What the scripted lens does. Its log: "w" a write, "p10" a pause of 10 ms, "r" a read that
// delivers the target, "o" a read that delivers the old position, "f" a refused read, "m" a
// mismatch report.
struct LensScript {
    int lagReads = 0;         // the first reads of the move still deliver the old position
    bool neverThere = false;  // every read delivers the old position
    bool refusesReads = false;
};

class ScriptedLens : public kio::LensPort {
public:
    explicit ScriptedLens(LensScript script)
        : script_(script)
    {
    }
    bool set(unsigned position) override
    {
        add("w");
        written_ = position;
        return true;
    }
    bool get(unsigned& position) override
    {
        if (script_.refusesReads) {
            // As the camera's read: nothing read gives 0.
            add("f");
            position = 0;
            return false;
        }
        const bool there = !script_.neverThere && reads_++ >= script_.lagReads;
        position = there ? written_ : kFrom;
        add(there ? "r" : "o");
        return true;
    }
    void pause(unsigned long ms) override { add("p" + std::to_string(ms)); }
    void add(const std::string& event) { log += (log.empty() ? "" : " ") + event; }

    std::string log;

private:
    LensScript script_;
    unsigned written_ = kFrom;
    int reads_ = 0;
};

Options options(Options::Rewrite rewrite, Options::Pause pause, unsigned long pauseMs, int confirmations, int maxReads)
{
    Options o;
    o.rewrite = rewrite;
    o.pause = pause;
    o.pauseMs = pauseMs;
    o.confirmations = confirmations;
    o.maxReads = maxReads;
    return o;
}

// The callers' patterns.
// Counting thread: a write and 10 ms before each read; 20 reads per confirmation.
const Options kCountOnce = options(Options::Rewrite::BeforeEachRead, Options::Pause::BeforeRead, 10, 1, 20);
const Options kCountTwice = options(Options::Rewrite::BeforeEachRead, Options::Pause::BeforeRead, 10, 2, 40);
// kesta's lens-centre sweep: written once and again after each read short of two matches.
const Options kCentreSweep = kio::sweepMove(50);
// lensbench's sweep: the same with 300 reads.
const Options kBenchSweep = kio::sweepMove(300);
// lensbench's lens buttons: write and read at once, the pause after a read that differs.
const Options kBenchButtons =
    options(Options::Rewrite::BeforeEachRead, Options::Pause::AfterUnconfirmedRead, 10, 1, 100);
// kesta's FOCUS +/-: one write, one read, no pause.
const Options kFocusStep = options(Options::Rewrite::BeforeEachRead, Options::Pause::BeforeRead, 0, 1, 1);

std::string repeat(const std::string& part, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (s.empty() ? "" : " ") + part;
    return s;
}

struct MoveCase {
    const char* name;
    Options options;
    LensScript lens;
    int stopAtCheck;  // the stop request answers true from this check on (counted from 1); 0: no stop hook
    std::string log;
    Outcome outcome;
    int reads;
    int mismatches;
};

std::string caseName(const ::testing::TestParamInfo<MoveCase>& i) { return i.param.name; }
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class LensMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(LensMove, WritesPausesAndReadsInTheCallersOrder)
{
    const MoveCase& c = GetParam();
    ScriptedLens lens(c.lens);
    int mismatches = 0, checks = 0;
    kio::LensMoveHooks hooks;
    hooks.onMismatch = [&] {
        ++mismatches;
        lens.add("m");
    };
    if (c.stopAtCheck > 0)
        hooks.stopRequested = [&] { return ++checks >= c.stopAtCheck; };
    const kio::LensMoveResult r = kio::moveLensConfirmed(kTarget, c.options, hooks, lens);
    EXPECT_EQ(lens.log, c.log);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.confirmed(), c.outcome == Outcome::Confirmed);
    EXPECT_EQ(r.reads, c.reads);
    EXPECT_EQ(mismatches, c.mismatches);
}

const LensScript kAtOnce{};
const LensScript kAfterTwoReads{2, false, false};
const LensScript kNever{0, true, false};
const LensScript kRefusing{0, false, true};

INSTANTIATE_TEST_SUITE_P(
    Patterns, LensMove,
    ::testing::Values(
        MoveCase{"CountOnceAtOnce", kCountOnce, kAtOnce, 0, "w p10 r", Outcome::Confirmed, 1, 0},
        MoveCase{"CountTwiceAtOnce", kCountTwice, kAtOnce, 0, "w p10 r w p10 r", Outcome::Confirmed, 2, 0},
        MoveCase{"CountTwiceAfterTwoReads", kCountTwice, kAfterTwoReads, 0, "w p10 o m w p10 o m w p10 r w p10 r",
                 Outcome::Confirmed, 4, 2},
        MoveCase{"CountOnceNever", kCountOnce, kNever, 0, repeat("w p10 o m", 20), Outcome::NotConfirmed, 20, 20},
        MoveCase{"CountTwiceNeverBoundIsTwiceAsLong", kCountTwice, kNever, 0, repeat("w p10 o m", 40),
                 Outcome::NotConfirmed, 40, 40},
        MoveCase{"CountOnceRefusedReads", kCountOnce, kRefusing, 0, repeat("w p10 f m", 20), Outcome::NotConfirmed,
                 20, 20},
        MoveCase{"CentreSweepAtOnce", kCentreSweep, kAtOnce, 0, "w p10 r w p10 r", Outcome::Confirmed, 2, 0},
        MoveCase{"CentreSweepAfterTwoReads", kCentreSweep, kAfterTwoReads, 0, "w p10 o m w p10 o m w p10 r w p10 r",
                 Outcome::Confirmed, 4, 2},
        // After the last read the position has gone out once more.
        MoveCase{"CentreSweepNever", kCentreSweep, kNever, 0, "w " + repeat("p10 o m w", 50), Outcome::NotConfirmed,
                 50, 50},
        MoveCase{"CentreSweepRefusedReads", kCentreSweep, kRefusing, 0, "w " + repeat("p10 f m w", 50),
                 Outcome::NotConfirmed, 50, 50},
        MoveCase{"BenchSweepAtOnce", kBenchSweep, kAtOnce, 0, "w p10 r w p10 r", Outcome::Confirmed, 2, 0},
        MoveCase{"BenchSweepNever", kBenchSweep, kNever, 0, "w " + repeat("p10 o m w", 300), Outcome::NotConfirmed,
                 300, 300},
        // A lens that refuses every read confirms no move, however often it is asked.
        MoveCase{"BenchSweepRefusedReadsNeverConfirm", kBenchSweep, kRefusing, 0, "w " + repeat("p10 f m w", 300),
                 Outcome::NotConfirmed, 300, 300},
        MoveCase{"BenchSweepStoppedBeforeTheFirstRead", kBenchSweep, kAtOnce, 1, "w", Outcome::Stopped, 0, 0},
        MoveCase{"BenchSweepStoppedAfterTheFirstMatch", kBenchSweep, kAtOnce, 2, "w p10 r w", Outcome::Stopped, 1, 0},
        MoveCase{"BenchSweepStoppedWhileNeverThere", kBenchSweep, kNever, 4, "w " + repeat("p10 o m w", 3),
                 Outcome::Stopped, 3, 3},
        MoveCase{"BenchButtonsAtOnce", kBenchButtons, kAtOnce, 0, "w r", Outcome::Confirmed, 1, 0},
        MoveCase{"BenchButtonsAfterTwoReads", kBenchButtons, kAfterTwoReads, 0, "w o m p10 w o m p10 w r",
                 Outcome::Confirmed, 3, 2},
        // The pause after the last read that differs is still taken.
        MoveCase{"BenchButtonsNever", kBenchButtons, kNever, 0, repeat("w o m p10", 100), Outcome::NotConfirmed, 100,
                 100},
        MoveCase{"BenchButtonsRefusedReads", kBenchButtons, kRefusing, 0, repeat("w f m p10", 100),
                 Outcome::NotConfirmed, 100, 100},
        MoveCase{"FocusStepAtOnce", kFocusStep, kAtOnce, 0, "w r", Outcome::Confirmed, 1, 0},
        MoveCase{"FocusStepNotThereYet", kFocusStep, kNever, 0, "w o m", Outcome::NotConfirmed, 1, 1},
        MoveCase{"FocusStepRefusedRead", kFocusStep, kRefusing, 0, "w f m", Outcome::NotConfirmed, 1, 1}),
    caseName);

// The last read is handed back: FOCUS +/- takes it as the lens position when the bus answered.
TEST(LensMoveResult, HoldsTheLastReadAndWhetherItWasAnswered)
{
    ScriptedLens lagging(kNever);
    kio::LensMoveResult r = kio::moveLensConfirmed(kTarget, kFocusStep, {}, lagging);
    EXPECT_TRUE(r.lastReadOk);
    EXPECT_EQ(r.lastRead, kFrom);

    ScriptedLens refusing(kRefusing);
    r = kio::moveLensConfirmed(kTarget, kFocusStep, {}, refusing);
    EXPECT_FALSE(r.lastReadOk);

    ScriptedLens there(kAtOnce);
    r = kio::moveLensConfirmed(kTarget, kCountTwice, {}, there);
    EXPECT_TRUE(r.lastReadOk);
    EXPECT_EQ(r.lastRead, kTarget);
}

}  // namespace
