#pragma once
// Moving the liquid lens and waiting for its read-back: the lens microcontroller
// takes a position command without saying when the lens stands there, so a move
// is confirmed only by reading the position back. Every caller (the count's focus
// sweep and FOCUS +/-, both lens-centre sweeps, lensbench's lens buttons) goes
// through kio::moveLensConfirmed with the pattern its screen or thread needs:
// when the position is written again, the pause, how many matching reads confirm,
// and the bound on the reads.
#include <functional>

namespace kio {

struct LensMoveOptions {
    // When the position goes out again. BeforeEachRead: before every read, the
    // first write included. AfterEachRead: once at the start and then straight
    // after every read that does not end the move (a mismatch, or a match short of
    // the confirmations), so also after the last read when the bound is reached.
    enum class Rewrite { BeforeEachRead, AfterEachRead };
    // Where the pause sits: between the write and the read (the lens settles), or
    // after a read that did not end the move (before the next write).
    enum class Pause { BeforeRead, AfterUnconfirmedRead };

    Rewrite rewrite = Rewrite::BeforeEachRead;
    Pause pause = Pause::BeforeRead;
    unsigned long pauseMs = 10;  // 0: no pause at all
    int confirmations = 1;       // matching reads that confirm the move (they need not follow each other)
    int maxReads = 20;           // the bound: reads before the move is given up
    // A read the bus refuses is a mismatch: the lens may stand anywhere.
};

// The autofocus sweeps' move (kesta's lens-centre sweep and lensbench's sweep): written
// once and again straight after every read that does not confirm, 10 ms before each
// read, confirmed by the second matching read.
LensMoveOptions sweepMove(int maxReads);

struct LensMoveHooks {
    // Asked before each read (and its pause); true ends the move as Stopped.
    std::function<bool()> stopRequested;
    // Called for each read that does not match, before the position is written again.
    std::function<void()> onMismatch;
};

struct LensMoveResult {
    enum class Outcome { Confirmed, NotConfirmed, Stopped };
    Outcome outcome = Outcome::NotConfirmed;
    int reads = 0;            // reads made
    bool lastReadOk = false;  // whether the last read was answered
    unsigned lastRead = 0;    // the position the last read delivered
    bool confirmed() const { return outcome == Outcome::Confirmed; }
};

// What a move needs of the lens: set, read back, pause.
class LensPort {
public:
    virtual ~LensPort() = default;
    virtual bool set(unsigned position) = 0;
    virtual bool get(unsigned& position) = 0;
    virtual void pause(unsigned long ms) = 0;
};

// The lens microcontroller (OV5642Camera's lens calls) with the platform's sleep.
LensPort& instrumentLens();

LensMoveResult moveLensConfirmed(unsigned target, const LensMoveOptions& options, const LensMoveHooks& hooks = {},
                                 LensPort& lens = instrumentLens());

}  // namespace kio
