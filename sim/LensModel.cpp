/*
 * Plays the lens controller from a few values: a write changes the target, the enable flag or a
 * pending one-byte answer, and a read returns that answer or a status block. Slow movement is
 * counted in status reads, not in time, so current() gives the old position until enough of them
 * have happened. Public accessors lock the base class's mutex themselves, whereas the protected
 * handlers run with it already held.
 */
#include "LensModel.h"

namespace sim {

// Expects mu_ to be held. The mutex is not recursive, so the handlers must call this and not
// position().
int LensModel::current() const
{
    return settleLeft_ > 0 ? previous_ : target_;
}

int LensModel::position() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return current();
}

bool LensModel::enabled() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return enabled_;
}

int LensModel::focalPosition() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return focal_;
}

void LensModel::setFocalPosition(int p)
{
    std::lock_guard<std::mutex> lock(mu_);
    focal_ = p;
}

void LensModel::setVersion(const std::string& v)
{
    std::lock_guard<std::mutex> lock(mu_);
    version_ = v;
}

void LensModel::setSettleReads(int reads)
{
    std::lock_guard<std::mutex> lock(mu_);
    settleReads_ = reads > 0 ? reads : 0;
}

int LensModel::positionCommands() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
}

int LensModel::onWrite(const uint8_t* data, size_t len)
{
    if (len == 1) {
        const char c = static_cast<char>(data[0]);
        if (c >= '0' && c <= '2') {
            // "1.0.3": the characters at 0, 2, 4.
            const size_t at = static_cast<size_t>(c - '0') * 2;
            reply_ = at < version_.size() ? static_cast<uint8_t>(version_[at]) : 0;
        }
        return 1;
    }
    if (len >= 3) {
        switch (data[0]) {
        case '4': enabled_ = true; break;
        case '3': enabled_ = false; break;
        case 'x': {
            // The bytes 0x5D 0xC0 give 0x5D0 | 0x0C = 1500; the low four bits of the second byte
            // are dropped.
            const int target = (data[1] << 4) | (data[2] >> 4);
            // A real lens sent the target it is already moving to keeps moving: only a new
            // target starts the settling again (callers re-send the target while they wait).
            if (target != target_) {
                // Must come before target_ changes. A new target in mid-move keeps the position
                // from before the first move.
                previous_ = current();
                target_ = target;
                settleLeft_ = settleReads_;
            }
            ++commands_;
            break;
        }
        default: break;  // unknown commands are ignored by the controller
        }
    }
    return static_cast<int>(len);
}

int LensModel::onRead(uint8_t* data, size_t len)
{
    if (len == 1 && reply_ >= 0) {
        data[0] = static_cast<uint8_t>(reply_);
        // An answer is given once; another one-byte read gets status byte 0, the enable flag.
        reply_ = -1;
        return 1;
    }
    uint8_t status[6] = {0, 0, 0, 0, 0, 0};
    const int p = current();
    status[0] = enabled_ ? 1 : 0;
    status[1] = static_cast<uint8_t>(p >> 4);
    status[2] = static_cast<uint8_t>((p << 4) & 0xFF);
    // Counted down after p was taken: with settleReads_ at 2, two reads show the old position and
    // the third the new one.
    if (settleLeft_ > 0)
        --settleLeft_;
    for (size_t i = 0; i < len; ++i)
        data[i] = i < sizeof status ? status[i] : 0;
    return static_cast<int>(len);
}

void LensModel::resetState()
{
    target_ = previous_ = kStartPosition;
    settleLeft_ = settleReads_ = 0;
    enabled_ = false;
    focal_ = kStartFocalPosition;
    version_ = "1.0.3";
    reply_ = -1;
    commands_ = 0;
}

LensModel& lens()
{
    static LensModel model;
    return model;
}

}  // namespace sim
