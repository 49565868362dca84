#pragma once
// A sensor model for the exposure calibration: registers in a map, a green mean
// given by a function of the exposure register pair, a scripted frame index, and
// switches for a register that never reads back, for failing reads, for
// absent frames and for frames that are no picture.
#include "LensbenchExposure.h"

#include <functional>
#include <map>
#include <vector>

class SensorModel : public lbcal::ExposureSensor {
public:
    explicit SensorModel(std::function<float(int exposure)> response) : m_response(std::move(response)) {}

    bool open(int mode, const std::string& file) override
    {
        opens.push_back({mode, file});
        isOpen = true;
        return true;
    }
    void close() override { isOpen = false; ++closes; }
    bool set(uint16_t reg, uint16_t value) override
    {
        ++writes[reg];
        regs[reg] = (reg == stuckRegister) ? static_cast<uint16_t>(value ^ 1) : value;
        return true;
    }
    bool get(uint16_t reg, uint16_t& value) override
    {
        value = regs[reg];  // also when the read fails: the camera gives its shadow then
        return !readsFail;
    }
    const unsigned char* frame(unsigned& index) override
    {
        ++reads;
        index = indexScript.empty() ? static_cast<unsigned>(reads % 4)
                                    : indexScript[std::min<size_t>(reads - 1, indexScript.size() - 1)];
        if (absentEvery > 0 && reads % absentEvery == 0)
            return nullptr;
        return pixel;
    }
    lbframe::Verdict judge(const unsigned char* f) override
    {
        return f == nullptr ? lbframe::Verdict::NoFrame : verdict;
    }
    float greenMean(const unsigned char* f) override
    {
        if (f == nullptr)
            return 0.0f;
        return m_response(exposure());
    }
    int exposure() const
    {
        auto hi = regs.find(kcal::kExposureHigh);
        auto lo = regs.find(kcal::kExposureLow);
        return (hi == regs.end() ? 0 : hi->second) * 256 + (lo == regs.end() ? 0 : lo->second);
    }

    struct Open {
        int mode;
        std::string file;
    };
    std::vector<Open> opens;
    int closes = 0;
    bool isOpen = false;
    std::map<uint16_t, uint16_t> regs;
    std::map<uint16_t, int> writes;
    uint16_t stuckRegister = 0;     // reads back with its lowest bit flipped
    bool readsFail = false;         // every register read fails
    std::vector<unsigned> indexScript;  // frame indexes handed out in turn (last one repeats)
    int absentEvery = 0;            // every n-th read hands out no frame
    lbframe::Verdict verdict = lbframe::Verdict::Picture;  // what every frame handed out is
    size_t reads = 0;

private:
    std::function<float(int)> m_response;
    unsigned char pixel[3] = {0, 0, 0};
};
