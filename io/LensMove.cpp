#include "LensMove.h"

#include "OV5642Camera.h"
#include "Sleep.h"

namespace kio {

namespace {

class InstrumentLens : public LensPort {
public:
    bool set(unsigned position) override { return OV5642Camera::setLiquidLensPosition(position); }
    bool get(unsigned& position) override { return OV5642Camera::getLiquidLensPosition(position); }
    void pause(unsigned long ms) override { kplat::sleepMs(ms); }
};

}  // namespace

LensPort& instrumentLens()
{
    static InstrumentLens lens;
    return lens;
}

LensMoveOptions sweepMove(int maxReads)
{
    LensMoveOptions move;
    move.rewrite = LensMoveOptions::Rewrite::AfterEachRead;
    move.pause = LensMoveOptions::Pause::BeforeRead;
    move.pauseMs = 10;
    move.confirmations = 2;
    move.maxReads = maxReads;
    return move;
}

LensMoveResult moveLensConfirmed(unsigned target, const LensMoveOptions& options, const LensMoveHooks& hooks,
                                 LensPort& lens)
{
    using Options = LensMoveOptions;
    const bool writeBeforeRead = options.rewrite == Options::Rewrite::BeforeEachRead;
    const bool pauseBeforeRead = options.pause == Options::Pause::BeforeRead;
    auto pause = [&] {
        if (options.pauseMs > 0)
            lens.pause(options.pauseMs);
    };

    LensMoveResult result;
    // A failed write shows as a wrong read-back and is written again.
    if (!writeBeforeRead)
        lens.set(target);
    int matches = 0;
    while (result.reads < options.maxReads) {
        if (hooks.stopRequested && hooks.stopRequested()) {
            result.outcome = LensMoveResult::Outcome::Stopped;
            return result;
        }
        if (writeBeforeRead)
            lens.set(target);
        if (pauseBeforeRead)
            pause();
        unsigned now = 0;
        result.lastReadOk = lens.get(now);
        result.lastRead = now;
        ++result.reads;
        const bool match = result.lastReadOk && now == target;
        if (match && ++matches >= options.confirmations) {
            result.outcome = LensMoveResult::Outcome::Confirmed;
            return result;
        }
        if (!match && hooks.onMismatch)
            hooks.onMismatch();
        if (!writeBeforeRead)
            lens.set(target);
        if (!pauseBeforeRead)
            pause();
    }
    result.outcome = LensMoveResult::Outcome::NotConfirmed;
    return result;
}

}  // namespace kio
