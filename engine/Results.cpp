// Count results: concentrations, viability, average size, histograms, object lists, retagging.
#include "CellCounter.h"
#include "Bands.h"
#include "ParallelSwitch.h"
#include "TagDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Corvane {

// Turns the object lists and stored settings into the figures and overlays a caller reads:
// concentration, viability, average size, histograms and tagged images. m_found is the shared
// centre: setCellState edits it for a clicked point, then rebuilds both size histograms, the
// totals and m_tagged from it, and getTaggedImageAfterSizeGating draws circles from the same list.
// Object lists go out as copies, while histograms and images go out as pointers into the counter's
// own storage, so later calls can change what a caller holds.
int round(float value)
{
    // Half goes away from zero, 2.5 to 3 and -2.5 to -3; the cast alone would cut toward zero.
    return value < 0.f ? static_cast<int>(value - 0.5f) : static_cast<int>(value + 0.5f);
}

float round3(float value)
{
    const float tenfold = value * 10.0f;
    // Values up to about 99.9 pass through untouched and larger ones keep one decimal: 123.46
    // becomes 1234.6, then 1235, then 123.5. The negated test also sends a NaN back unchanged.
    if (!(tenfold > 999.0f))
        return value;
    const double shifted = static_cast<double>(tenfold) + 0.5;
    // A float this large has no decimals left to round (and would not fit a 64-bit integer).
    if (shifted >= 9.0e18)
        return value;
    const long long n = static_cast<long long>(shifted);
    return static_cast<float>(static_cast<double>(n) / 10.0);
}

// Reports the result as mantissa times ten to the exponent. -1 in both marks a failure, and 0 in
// both a concentration of 1 or less.
void CellCounter::getConcentration(int count, float dilution, float& mantissa, int& exponent)
{
    // Without a usable volume factor (0 from a missing setting, or not a number) there is no
    // concentration; the division would also never end below.
    if (count < 0 || !(m_volumeFactor > 0.f) || !std::isfinite(m_volumeFactor)) {
        mantissa = -1.0f;
        exponent = -1;
        return;
    }
    float c = static_cast<float>(count) / m_volumeFactor * dilution * 1.12f;
    if (std::isnan(c) || std::isinf(c)) {
        mantissa = -1.0f;
        exponent = -1;
        return;
    }
    exponent = 0;
    mantissa = 0.f;
    if (c <= 1.0f)
        return;
    // Divides by ten until the quotient falls below 1, then keeps the value before that step. 2500
    // goes through 250, 25 and 2.5 with exponent 3; the next quotient, 0.25, ends the loop with
    // mantissa 2.5. An exact 1 stops early, so 1000 gives 1 and 3.
    for (;;) {
        const float q = round3(c / 10.0f);
        mantissa = q;
        if (q >= 1.0f) {
            ++exponent;
            c = q;
            if (q == 1.0f)
                break;
        } else {
            mantissa = c;
            break;
        }
    }
}

void CellCounter::getViability(int live, int dead, float& viability)
{
    const long long total = static_cast<long long>(live) + dead;
    viability = total == 0 ? 0.f
                           : static_cast<float>(live) / static_cast<float>(total) * 100.0f;
}

float CellCounter::getAvgCellSize(int minSize, int maxSize)
{
    const float lo = static_cast<float>(minSize);
    const float hi = static_cast<float>(maxSize);
    float sum = 0.f;
    int n = 0;
    for (const TObj& obj : m_found) {
        if (obj.size >= lo && obj.size <= hi) {
            sum += obj.size;
            ++n;
        }
    }
    return n == 0 ? 0.f : sum / static_cast<float>(n);
}

int* CellCounter::getHistogram(int which)
{
    switch (which) {
    case 0: return m_liveSizeHist;
    case 1: return m_deadSizeHist;
    case 2: return m_cellsPerObjectHist;
    default: return nullptr;
    }
}

namespace {
// A null out asks for the count alone, so a caller can size its array first; a given array must
// have room for the whole list.
int copyList(const std::vector<TObj>& list, TObj* out)
{
    if (out)
        std::copy(list.begin(), list.end(), out);
    return static_cast<int>(list.size());
}
}  // namespace

int CellCounter::getFoundCells() { return static_cast<int>(m_found.size()); }
std::vector<TObj> CellCounter::getFoundCellInformation() { return m_found; }
int CellCounter::getFoundCellInformation(TObj* out) { return copyList(m_found, out); }

int CellCounter::getFoundNegativeControl() { return static_cast<int>(m_negative.size()); }
std::vector<TObj> CellCounter::getFoundNegativeControlInformation() { return m_negative; }
int CellCounter::getFoundNegativeControlInformation(TObj* out) { return copyList(m_negative, out); }

int CellCounter::getFoundGFP() { return static_cast<int>(m_gfp.size()); }
std::vector<TObj> CellCounter::getFoundGFPInformation() { return m_gfp; }
int CellCounter::getFoundGFPInformation(TObj* out) { return copyList(m_gfp, out); }

void CellCounter::setFoundGFPInformation(TObj* objects, int count, int* histogram)
{
    m_gfp.clear();
    if (objects && count > 0)
        m_gfp.assign(objects, objects + count);
    // Reads 71 entries, so a shorter array would be overrun; null keeps the earlier histogram,
    // although the object list has been replaced.
    if (histogram)
        std::copy(histogram, histogram + 71, m_intensityHist1);
}

void CellCounter::setFoundGFPInformation(std::vector<TObj> objects, int* histogram)
{
    m_gfp = std::move(objects);
    if (histogram)
        std::copy(histogram, histogram + 71, m_intensityHist1);
}

// Action 1 marks an object dead, 2 live and 0 neither; other values leave a hit object as it is.
// In modes other than 3 and 4 the outputs are not written.
void CellCounter::setCellState(int imageType, int x, int y, int action, int radius, int minSize,
                               int maxSize, int roundness, int& liveCount, int& deadCount,
                               float& avgSize, bool noStaining)
{
    if (m_mode != 3 && m_mode != 4)
        return;
    std::fill(std::begin(m_liveSizeHist), std::end(m_liveSizeHist), 0);
    std::fill(std::begin(m_deadSizeHist), std::end(m_deadSizeHist), 0);
    getImage(imageType).copyTo(m_tagged);

    TObj* hit = nullptr;
    // The first object in list order whose box contains the point wins, even if a later one is
    // nearer. The box excludes its far edge: at x = 100 with r = 10 it covers 90 to 109, and a
    // radius that rounds to 0 cannot be hit.
    for (TObj& obj : m_found) {
        const int r = static_cast<int>(std::lrint(obj.radius));
        const int left = std::max(0, obj.x - r);
        const int top = std::max(0, obj.y - r);
        const int width = std::min(2 * r, m_cols - left);
        const int height = std::min(2 * r, m_rows - top);
        if (x >= left && x < left + width && y >= top && y < top + height) {
            hit = &obj;
            break;
        }
    }
    if (hit) {
        if (action == 1) {
            hit->live = 0.f;
            hit->dead = 1.f;
        } else if (action == 2) {
            hit->live = 1.f;
            hit->dead = 0.f;
        } else if (action == 0) {
            hit->live = 0.f;
            hit->dead = 0.f;
        }
    } else {
        TObj obj{};
        obj.radius = static_cast<float>(radius);
        obj.x = x;
        obj.y = y;
        obj.roundness = roundness;
        obj.size = m_sizeIntercept +
                   static_cast<float>(radius) * 2.0f * m_umPerPixel * m_sizeSlope;
        obj.extra = 0;
        obj.live = action == 2 ? 1.f : 0.f;
        obj.dead = action == 1 ? 1.f : 0.f;
        m_found.push_back(obj);
    }

    const cv::Scalar green(0, 255, 0);
    const cv::Scalar red = m_mode == 3 ? cv::Scalar(255, 0, 0) : cv::Scalar(0, 0, 255);
    const cv::Scalar orange = m_mode == 3 ? cv::Scalar(255, 127, 0) : cv::Scalar(0, 127, 255);
    int live = 0;
    int dead = 0;
    float sum = 0.f;
    std::vector<TagCircle> tags;
    for (const TObj& obj : m_found) {
        // The limits are tested on the rounded size, unlike in getAvgCellSize: with maxSize 10 a
        // size of 10.4 counts here and is left out there. The sum below still takes the unrounded
        // size.
        const long s = std::lrint(obj.size);
        if (s < minSize || s > maxSize)
            continue;
        // Sizes outside 0..90 are counted but have no histogram bin.
        const bool hasBin = s >= 0 && s <= 90;
        const cv::Scalar* colour = nullptr;
        // Without staining, either flag counts as live, so dead stays 0 and its histogram empty.
        if (noStaining) {
            if (obj.live == 0.f && obj.dead == 0.f)
                continue;
            ++live;
            if (hasBin) ++m_liveSizeHist[s];
            colour = &orange;
        } else if (obj.live == 1.0f) {
            ++live;
            if (hasBin) ++m_liveSizeHist[s];
            colour = &green;
        } else if (obj.dead == 1.0f) {
            ++dead;
            if (hasBin) ++m_deadSizeHist[s];
            colour = &red;
        } else {
            continue;
        }
        sum += obj.size;
        tags.push_back(TagCircle{cv::Point(obj.x, obj.y), static_cast<int>(obj.radius) + 5, *colour});
    }
    drawTagCircles(m_tagged, tags, m_circleThickness, detail::parallelCounting());
    liveCount = live;
    deadCount = dead;
    avgSize = live + dead > 0 ? sum / static_cast<float>(live + dead) : 0.f;
}

unsigned char* CellCounter::getTaggedImageAfterSizeGating(bool drawTags, int minSize, int maxSize,
                                                          int size, bool f1, bool f2, bool f3)
{
    if (m_mode == 0 || m_mode == 3) {
        overlayInBands(m_green, m_tagged);
    } else if (m_mode == 1 || m_mode == 2) {
        if (f1 && !f2 && !f3)
            cv::cvtColor(m_ch1, m_io, cv::COLOR_GRAY2BGR);
    }
    if (drawTags && (m_mode == 0 || m_mode == 3)) {
        const float lo = static_cast<float>(minSize);
        const float hi = static_cast<float>(maxSize);
        std::vector<TagCircle> tags;
        for (const TObj& obj : m_found) {
            if (obj.size < lo || obj.size > hi)
                continue;
            // An object with neither flag gets the same colour as a dead one here, while
            // setCellState leaves it out.
            const cv::Scalar colour = obj.live == 1.0f ? cv::Scalar(0, 255, 0) : cv::Scalar(0, 0, 255);
            tags.push_back(TagCircle{cv::Point(obj.x, obj.y), static_cast<int>(obj.radius) + 5, colour});
        }
        drawTagCircles(m_tagged, tags, m_circleThickness, detail::parallelCounting());
    }
    // Each scaled size has its own buffer. A repeated call refills it, so a pointer from an
    // earlier call then shows the new picture; the caller must not free it.
    if (size == 0) {
        cv::resize(m_tagged, m_preview, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
        return m_preview.data;
    }
    if (size == 1) {
        cv::resize(m_tagged, m_zoom, cv::Size(1280, 960), 0, 0, cv::INTER_LINEAR);
        return m_zoom.data;
    }
    return m_tagged.data;
}

}  // namespace Corvane
