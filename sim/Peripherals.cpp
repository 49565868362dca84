/*
 * Models three small peripherals as plain state behind the shared transfer and fault handling. On
 * the board, a command byte leaves one pending answer that the following read uses up; the power
 * chip keeps its register pointer across transfers; the slide motor records each write and answers
 * with a status that only setStatus() or a reset changes. Accessors lock and return copies, and
 * board(), pmic() and slide() give the shared instances.
 */
#include "Peripherals.h"

namespace sim {

// ---------------------------------------------------------------- controller board

void BoardModel::setVersion(const std::string& v)
{
    std::lock_guard<std::mutex> lock(mu_);
    version_ = v;
}

void BoardModel::setWrongEcho(bool wrong)
{
    std::lock_guard<std::mutex> lock(mu_);
    wrongEcho_ = wrong;
}

uint8_t BoardModel::powerState() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return power_;
}

std::vector<uint8_t> BoardModel::powerCommands() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
}

int BoardModel::onWrite(const uint8_t* data, size_t len)
{
    if (len == 0)
        return 0;
    const uint8_t c = data[0];
    if (c >= '0' && c <= '2') {
        const size_t at = static_cast<size_t>(c - '0') * 2;
        reply_ = at < version_.size() ? static_cast<uint8_t>(version_[at]) : 0;
    } else if (c == 0x20 || c == 0x21 || c == 0x00) {
        // Recorded before the echo is chosen, so a command that is answered wrongly still appears
        // in powerCommands().
        commands_.push_back(c);
        if (wrongEcho_) {
            // XOR with a nonzero value can never give the command back: 0x20 is answered with
            // 0x7A. power_ keeps its old value.
            reply_ = c ^ 0x5A;  // the command was not taken
        } else {
            power_ = c;
            reply_ = c;
        }
    } else {
        reply_ = 0xFF;
    }
    return static_cast<int>(len);
}

int BoardModel::onRead(uint8_t* data, size_t len)
{
    // With no answer pending the power state is returned, which is 0xFF until a power command has
    // been accepted.
    const uint8_t b = reply_ >= 0 ? static_cast<uint8_t>(reply_) : power_;
    reply_ = -1;
    for (size_t i = 0; i < len; ++i)
        data[i] = b;
    return static_cast<int>(len);
}

void BoardModel::resetState()
{
    version_ = "1.0.3";
    wrongEcho_ = false;
    power_ = kNoPowerCommand;
    reply_ = -1;
    commands_.clear();
}

// ---------------------------------------------------------------- power chip

uint8_t PmicModel::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> lock(mu_);
    // Every uint8_t is a valid index because the array has 256 entries.
    return regs_[r];
}

void PmicModel::setReg(uint8_t r, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mu_);
    regs_[r] = value;
}

uint8_t PmicModel::pointer() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return pointer_;
}

int PmicModel::onWrite(const uint8_t* data, size_t len)
{
    if (len == 0)
        return 0;
    pointer_ = data[0];
    // The pointer does not advance, so after the bytes 0x10, 1, 2 register 0x10 holds 2. A
    // one-byte write skips this loop and only moves the pointer, which is how a later read is
    // aimed at a register.
    for (size_t i = 1; i < len; ++i)
        regs_[pointer_] = data[i];
    return static_cast<int>(len);
}

int PmicModel::onRead(uint8_t* data, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        data[i] = regs_[pointer_];
    return static_cast<int>(len);
}

void PmicModel::resetState()
{
    regs_.fill(0);
    pointer_ = 0;
}

// ---------------------------------------------------------------- slide motor

void SlideModel::setStatus(uint8_t s)
{
    std::lock_guard<std::mutex> lock(mu_);
    status_ = s;
}

std::vector<std::vector<uint8_t>> SlideModel::commands() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
}

bool SlideModel::slideIn() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return in_;
}

int SlideModel::onWrite(const uint8_t* data, size_t len)
{
    // Recorded whatever the bytes are, even for an empty write. Only a leading 0x01 or 0x03
    // changes in_, so a step or a status request leaves it as it was.
    commands_.emplace_back(data, data + len);
    if (len >= 1) {
        if (data[0] == 0x01)
            in_ = true;
        else if (data[0] == 0x03)
            in_ = false;
    }
    return static_cast<int>(len);
}

int SlideModel::onRead(uint8_t* data, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        data[i] = status_;
    return static_cast<int>(len);
}

void SlideModel::resetState()
{
    status_ = kStartStatus;
    in_ = false;
    commands_.clear();
}

BoardModel& board()
{
    static BoardModel model;
    return model;
}

PmicModel& pmic()
{
    static PmicModel model;
    return model;
}

SlideModel& slide()
{
    static SlideModel model;
    return model;
}

}  // namespace sim
