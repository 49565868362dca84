#pragma once
// Synthetic counting slide: a trypan-blue brightfield frame made from a seed, with its ground truth.
//
// The frame is what the instrument's camera delivers in its 5-megapixel mode: 3 bytes a pixel in
// R,G,B order (the engine's mode 3). Live cells exclude the stain: a bright centre inside a dark
// ring. Dead cells take it up and are dark all through. Clumps are cells that overlap; debris are
// small irregular bits, either dark specks below any sensible size gate or grey flakes too pale to
// pass the engine's dark-object threshold.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace sim {

struct SlideParams {
    std::uint32_t seed = 1;
    int cellCount = 1500;          // cells, clumped ones included
    double liveShare = 0.8;        // share of cells that are live, 0..1
    double clumpShare = 0.1;       // share of cells that sit in clumps of 2 to 4 cells, 0..1
    int debrisCount = 100;
    double backgroundLevel = 160;  // green-plane grey level of the empty slide
    double noiseSigma = 3.0;       // sensor noise per channel, grey levels
    double blurSigma = 0.8;        // optical blur, pixels (0: none)
    double minRadius = 6.0;        // cell radius range, pixels
    double maxRadius = 11.0;
    int width = 2592;
    int height = 1944;
};

struct CellTruth {
    cv::Point2f centre;  // pixel coordinates: pixel (x, y) has its centre at (x, y)
    float radius = 0;   // pixels; cells are drawn as circles
    bool live = false;
    int clump = -1;     // index into SlideScene::clumps, -1 for a cell on its own
};

struct DebrisTruth {
    cv::Point2f centre;  // pixel coordinates: pixel (x, y) has its centre at (x, y)
    float extent = 0;   // largest distance of the bit from its centre, pixels
    bool dark = false;  // dark specks enter the engine's object mask; grey flakes do not
};

struct ClumpTruth {
    std::vector<int> cells;  // indices into SlideScene::cells
    int live = 0;
    int dead = 0;
    float radius = 0;   // enclosing-circle radius of the clump's outline, pixels
    int roundness = 0;  // 100 x short side / long side of the outline's minimum-area rectangle
};

struct SlideScene {
    cv::Mat rgb;  // CV_8UC3, bytes in R,G,B order, height x width
    std::vector<CellTruth> cells;
    std::vector<ClumpTruth> clumps;
    std::vector<DebrisTruth> debris;
    int liveCells = 0;  // true numbers of cells drawn
    int deadCells = 0;
    // Number of separate dark outlines (single cells, clumps, dark specks).
    int darkObjects = 0;
};

// Builds the frame and its ground truth; the same parameters always give the same bytes.
// Cells that do not fit on the frame (too many for its area) are left out of frame and truth.
SlideScene generateSlide(const SlideParams& params);

// The counting gates of a brightfield count, for the expectation below.
struct CountGates {
    double umPerPixel = 1.4 / 1.41;  // sensor pixel size / lens magnification
    double sizeSlope = 0.923;
    double sizeIntercept = -3.0183;
    int minSize = 3;                 // um
    int maxSize = 60;
    int minRoundness = 60;           // percent
    bool declustering = false;
    // The live-cell detection pair of the protocol: the centre test calls a cell live when the
    // mean of a circle of this share of its radius is above the cell's mean times the ratio.
    // Level 1 (DEFAULT: 1.0, 2.0) calls no stained cell live; level 7 (PBMC: 0.8, 0.8) calls an
    // evenly dark one live.
    float centreCircleFactor = 1.0f;
    float brightnessRatio = 2.0f;
};

struct ExpectedCount {
    int live = 0;
    int dead = 0;
    // Of `dead`, the members of clumps of dead cells, counted as declustering splits them. It does
    // not always split them: such a clump then counts as one cell, live or dead by the centre test,
    // or as none when too elongated, so a count may find up to `deadInDeadClumps` fewer dead cells
    // and up to `deadClumps` more live ones.
    int deadInDeadClumps = 0;
    int deadClumps = 0;
};

// What a trypan-blue brightfield count of the scene should report with these gates. A live cell
// on its own (its bright centre is a hole in the outline) counts live when its size passes; a
// dead one counts with what the centre test, measured on the frame as drawn, makes of it. A
// clump is one outline in which every live member leaves a bright hole: with two or more live
// members it gives one live cell per hole (sized from the outline's radius shared among them,
// exempt from the roundness gate) and hides its dead members; with one live member it gives one
// live cell of the outline's size and roundness; a clump of dead cells gives one dead cell per
// member when declustering splits it, otherwise one dead cell of the outline's size and
// roundness. Debris gives nothing.
ExpectedCount expectedCount(const SlideScene& scene, const CountGates& gates);

// Out-of-focus rendering of a frame: a Gaussian blur of the given sigma in pixels (0 or less
// returns a copy). The 8-bit type and channel count of the input are kept.
cv::Mat defocus(const cv::Mat& frame, double sigma);

}  // namespace sim
