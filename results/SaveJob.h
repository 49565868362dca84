#pragma once
// Everything one save writes, copied on the GUI thread before the first output
// starts: the count's values, the two full-size frames and the seven report
// charts. The saving threads only read it.
#include "SaveTexts.h"

#include <array>
#include <vector>

namespace saving {

constexpr int kFrameWidth = 2592;
constexpr int kFrameHeight = 1944;
constexpr size_t kFrameBytes = static_cast<size_t>(kFrameWidth) * kFrameHeight * 3;
constexpr int kChartWidth = 597;
constexpr int kChartHeight = 398;
constexpr size_t kChartBytes = static_cast<size_t>(kChartWidth) * kChartHeight * 3;

struct SaveJob {
    CountValues values;
    std::vector<unsigned char> tagged;  // engine image 11 (tag overlay), RGB, kFrameBytes
    std::vector<unsigned char> raw;     // engine image 19 (colour frame), RGB, kFrameBytes
    // Chart i as the count screen renders it for the report (597x398 RGB, rows
    // packed); empty when the count screen could not render it.
    std::array<std::vector<unsigned char>, 7> charts;
};

// The job of the last count: theApp's values, the engine's two frames (empty
// without an engine) and the count screen's charts. GUI thread only.
SaveJob jobFromApp();

}  // namespace saving
