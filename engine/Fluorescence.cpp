// Fluorescence counts of the multichannel modes: a quick count of channel 2, two two-colour counts
// over the overlay mask, and the integrated green intensity per cell with its log histogram.
#include "CellCounter.h"
#include "ObjectGeometry.h"
#include "ParallelSwitch.h"
#include "TagDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace Corvane {

using namespace geometry;

namespace {

double secondsSince(int64 start)
{
    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

// Both tags are in B,G,R order and fixed: the counts here do not use the colours chosen through
// setTagColor.
const cv::Scalar kGreenTag(0, 255, 0);
const cv::Scalar kRedTag(0, 0, 255);

// Mean enclosing radius of the contours whose size lies in [0, maxSize]; 0 counted when none.
float meanAdmissibleRadius(const Contours& contours, const Sizer& sizer, float maxSize, int& counted)
{
    // The size decides whether a contour takes part, but the radius in pixels is what gets
    // averaged. Radii 10 and 12 of admissible size beside an oversized 80 give 11 with counted =
    // 2. Callers must test counted, since the returned 0 only stands for no result.
    double sum = 0;
    counted = 0;
    for (const Contour& contour : contours) {
        const float r = enclosing(contour).radius;
        const float s = sizer.ofRadius(r);
        if (s >= 0.f && s <= maxSize) {
            sum += r;
            ++counted;
        }
    }
    return counted > 0 ? static_cast<float>(sum / counted) : 0.f;
}

// No size filter applies here, so fragments and clumps weigh as much as single cells: radii 10, 12
// and 80 give 34.
float meanRadius(const Contours& contours)
{
    if (contours.empty())
        return 0.f;
    double sum = 0;
    for (const Contour& contour : contours)
        sum += enclosing(contour).radius;
    return static_cast<float>(sum / static_cast<double>(contours.size()));
}

}  // namespace

// Steps shared by the two two-colour counts: the stained mask, its mean radius ae, the overlay
// objects' mean radius a1, and the cells of every overlay object with their green and red means.
// Returns false when there is nothing to count (no stained object, or none of an admissible size).
bool CellCounter::twoColourObjects(int maxSize, float clusterFactor, float declusterLevel,
                                   bool decluster, bool needSignal, TwoColourRun& run)
{
    // The old results are cleared before the mode test, so a refused call leaves no objects or
    // size bins of an earlier count behind.
    m_found.clear();
    std::fill(std::begin(m_liveSizeHist), std::end(m_liveSizeHist), 0);
    std::fill(std::begin(m_deadSizeHist), std::end(m_deadSizeHist), 0);
    std::fill(std::begin(m_cellsPerObjectHist), std::end(m_cellsPerObjectHist), 0);
    run = TwoColourRun{};
    if (!(m_mode == 1 || m_mode == 2))
        return false;

    autoThreshold(5, 95);
    // Only overlay pixels that also lie in the channel-1 mask remain. ae is measured on this
    // intersection, while a1 further down is measured on the whole overlay, so the two radii are
    // not interchangeable.
    run.stained = m_overlayMask & m_ch1Mask;
    const Contours stainedObjects = outerContours(run.stained);
    if (stainedObjects.empty())
        return false;
    // Set ahead of the size test so that callers can tell "no stained object" from "stained
    // objects, none of an admissible size"; they treat their outputs differently in the two cases.
    run.anyContour = true;
    const Sizer sizer{m_sizeSlope, m_sizeIntercept, m_umPerPixel};
    int admissible = 0;
    run.ae = meanAdmissibleRadius(stainedObjects, sizer, static_cast<float>(maxSize), admissible);
    if (admissible == 0)
        return false;
    run.a1 = meanRadius(outerContours(m_overlayMask));

    const TwoLevel overlay(m_overlayMask);
    const float ae = run.ae;
    const float a1 = run.a1;
    // Stores a cell unless its size is negative or, with needSignal, both means are below 1. Green
    // 0.4 with red 0.7 is refused; green 0.4 with red 1.0 is kept. The result tells the splitting
    // branch how many cells really went in.
    auto append = [&](float radius, float size, int round, float green, float red, cv::Point at) {
        if (size < 0.f || (needSignal && green < 1.f && red < 1.f))
            return false;
        m_found.push_back(TObj{radius, size, round, green, red, at.x, at.y, 0});
        return true;
    };
    for (int k : overlay.outer) {
        const Contour& contour = overlay.contours[k];
        const Circle circle = enclosing(contour);
        const cv::Rect B = clippedBox(cv::minAreaRect(contour), m_cols, m_rows);
        if (B.width <= 0 || B.height <= 0)
            continue;
        const cv::Mat O = objectMask(contour, B);
        const float green = static_cast<float>(cv::mean(m_ch2(B), O)[0]);
        // Red is read from the shifted copy of channel 3, not from m_ch3, so that copy must match
        // the current frame by the time the count runs.
        const float red = static_cast<float>(cv::mean(m_shiftedCh3(B), O)[0]);
        const cv::Point centre(static_cast<int>(std::lrint(circle.centre.x)),
                               static_cast<int>(std::lrint(circle.centre.y)));
        // With a1 = 10 and a factor of 1.5, an object of radius 14.9 is one cell and one of radius
        // 15 goes to splitting. When declustering is off, the larger object is left out of both
        // the list and the histogram.
        if (circle.radius < a1 * clusterFactor) {
            // One cell, sized by the largest channel-1 nucleus near it.
            const int x0 = std::max(0, static_cast<int>(circle.centre.x - 2.f * ae));
            // The window is a square of side 4 ae around the centre. With ae = 10 and the centre
            // at 100 it starts at 80 and is 40 wide. Near the left or top edge the start is held
            // at 0 but the side stays, so it reaches further to the other side; at the right and
            // bottom it is cut to the frame.
            const int y0 = std::max(0, static_cast<int>(circle.centre.y - 2.f * ae));
            const int side = static_cast<int>(4.f * ae);
            const cv::Rect window(x0, y0, std::min(side, m_cols - x0), std::min(side, m_rows - y0));
            // Without a nucleus in the window the cell gets the average diameter. The reset to 0
            // below matters: otherwise a nucleus smaller than that average could never set the
            // size.
            float d = 2.f * ae;
            if (window.width > 0 && window.height > 0) {
                const Contours nuclei = outerContours(m_ch1Mask(window).clone());
                if (!nuclei.empty()) {
                    d = 0.f;
                    for (const Contour& nucleus : nuclei)
                        d = std::max(d, 2.f * enclosing(nucleus).radius);
                }
            }
            append(circle.radius, sizer.ofDiameter(d), 0, green, red, centre);
            ++m_cellsPerObjectHist[1];
        } else if (decluster) {
            // Tells the two-colour count with unstained cells that splitting took place, which
            // changes the seed radius it uses for them.
            run.splitStained = true;
            int appended = 0;
            for (const cv::Point& seed : splitSeeds(*this, O, B, declusterLevel,
                                                    static_cast<int>(std::lrint(a1)))) {
                // Each seed is measured under a disc of the mean stained radius ae, with the
                // fraction cut off. The stored radius is a1, the size comes from ae, and the
                // roundness is -1 because a split cell has no outline of its own.
                const cv::Mat disc = discMask(B, seed, static_cast<int>(ae));
                const float g = static_cast<float>(cv::mean(m_ch2(B), disc)[0]);
                const float r = static_cast<float>(cv::mean(m_shiftedCh3(B), disc)[0]);
                if (append(a1, sizer.ofDiameter(2.f * ae), -1, g, r, seed))
                    ++appended;
            }
            // The last bin collects everything from 8 cells up, so 11 cells land in bin 8. An
            // object whose seeds were all refused lands in bin 0.
            ++m_cellsPerObjectHist[std::min(appended, 8)];
        }
    }
    return true;
}

// Thresholds channel 2 by its own statistics and counts the outer contours of plausible size. It
// fills neither the object list nor the tag overlay, and count keeps its old value when -1 is
// returned.
double CellCounter::findObjects(int& count)
{
    const int64 start = cv::getTickCount();
    if (!(m_mode == 1 || m_mode == 2))
        return -1;
    float mean = 0.f;
    float stdDev = 0.f;
    // The export rewrites m_io with channel 2 as a three-channel image, so a pointer from an
    // earlier full-size export now shows this plane. A mean of 20 with a deviation of 5 gives a
    // threshold of 35.
    getAvgStdDev(getImageData(2, false, 2), mean, stdDev, m_cols, m_rows);
    autoThreshold(2, static_cast<int>(std::lrint((mean + stdDev) * 1.4f)));
    const Contours objects = outerContours(m_ch2Mask);
    if (objects.empty())
        return -1;
    const Sizer sizer{m_sizeSlope, m_sizeIntercept, m_umPerPixel};
    count = 0;
    for (const Contour& contour : objects) {
        const float s = sizer.ofRadius(enclosing(contour).radius);
        // The limits of 3 and 60 micrometres are fixed here; this form takes no size gate from the
        // caller.
        if (s >= 3.f && s <= 60.f)
            ++count;
    }
    return secondsSince(start);
}

// Collects the stained cells through twoColourObjects, adds the unstained ones to the same list,
// then sorts and gates them all in one pass. minRoundness and brightnessLimit apply to unstained
// objects only. When no stained object exists, the outputs keep their old values.
double CellCounter::findObjects(int minSize, int maxSize, int minRoundness, int brightnessLimit,
                                float clusterFactor, float declusterLevel, int suppressionRadius,
                                int& greenCount, int& redCount, int& unstainedCount, float& avgSize,
                                bool /*unused12*/, int declusterOff)
{
    const int64 start = cv::getTickCount();
    const bool decluster = declusterOff == 0;
    TwoColourRun run;
    if (!twoColourObjects(maxSize, clusterFactor, declusterLevel, decluster, false, run)) {
        if (!run.anyContour)
            return -1;
        // Stained objects, but none of a cell's size: nothing is counted.
        greenCount = redCount = unstainedCount = 0;
        avgSize = 0.f;
        return -1;
    }
    const Sizer sizer{m_sizeSlope, m_sizeIntercept, m_umPerPixel};

    // Unstained cells: channel-1 objects outside the stained mask.
    cv::Mat unstained;
    // The saturating subtraction clears the stained pixels of the channel-1 mask and keeps the
    // rest.
    cv::subtract(m_ch1Mask, run.stained, unstained);
    const TwoLevel plain(unstained);
    // Once a stained clump has been split, its overlay radius also guides the unstained seeds, so
    // a1 = 12.4 gives 12; otherwise the caller's radius is used.
    const int radius = run.splitStained ? static_cast<int>(std::lrint(run.a1)) : suppressionRadius;
    for (int k : plain.outer) {
        const Contour& contour = plain.contours[k];
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        // A bounding rectangle of 20 x 25 pixels has roundness 80. The test comes before any mask
        // is built, so elongated objects cost little.
        if (roundness(rect) < minRoundness)
            continue;
        const cv::Rect B = clippedBox(rect, m_cols, m_rows);
        if (B.width <= 0 || B.height <= 0)
            continue;
        const cv::Mat O = objectMask(contour, B);
        if (cv::mean(m_ch1(B), O)[0] > brightnessLimit)
            continue;
        const Circle circle = enclosing(contour);
        if (circle.radius < run.ae * clusterFactor) {
            const float size = sizer.ofRadius(circle.radius);
            // The two -1 intensities mark the cell as unstained. Means of 8-bit planes are never
            // negative, so the mark cannot be mistaken for a measured value.
            if (size >= 0.f)
                m_found.push_back(TObj{circle.radius, size, roundness(rect), -1.f, -1.f,
                                       static_cast<int>(std::lrint(circle.centre.x)),
                                       static_cast<int>(std::lrint(circle.centre.y)), 0});
        } else if (decluster) {
            const float size = sizer.ofDiameter(2.f * run.ae);
            for (const cv::Point& seed : splitSeeds(*this, O, B, declusterLevel, radius))
                if (size >= 0.f)
                    m_found.push_back(TObj{run.ae, size, -1, -1.f, -1.f, seed.x, seed.y, 0});
        }
    }

    m_tagged.create(m_rows, m_cols, CV_8UC3);
    // The overlay starts black and receives circles only; the frame itself is not copied into it.
    m_tagged.setTo(cv::Scalar::all(0));
    int green = 0;
    int red = 0;
    int plainCount = 0;
    float sizeSum = 0.f;
    std::vector<TagCircle> tags;
    for (const TObj& obj : m_found) {
        // The gate works on the rounded size, so 9.6 passes a minimum of 10. Cells outside the
        // gate stay in m_found but are neither counted nor tagged.
        const long s = std::lrint(obj.size);
        if (s < minSize || s > maxSize)
            continue;
        // The histograms have 91 bins, 0 to 90. A cell of size 95 inside the gate is still
        // counted, but must not be used as an index.
        const bool inBins = s >= 0 && s <= 90;
        // Comparing floats for equality works here because the mark is stored as exactly -1.
        // Unstained cells go to the dead-size histogram and get no tag and no share in the average
        // size.
        if (obj.live == -1.f && obj.dead == -1.f) {
            ++plainCount;
            if (inBins)
                ++m_deadSizeHist[s];
            continue;
        }
        // Equal means count as red.
        const bool isGreen = obj.live > obj.dead;
        (isGreen ? green : red) += 1;
        // The fraction of the radius is dropped before the margin is added: 12.8 is drawn as 17.
        tags.push_back(TagCircle{cv::Point(obj.x, obj.y), static_cast<int>(obj.radius) + 5,
                                 isGreen ? kGreenTag : kRedTag});
        if (inBins)
            ++m_liveSizeHist[s];
        sizeSum += obj.size;
    }
    drawTagCircles(m_tagged, tags, m_circleThickness, detail::parallelCounting());
    greenCount = green;
    redCount = red;
    unstainedCount = plainCount;
    avgSize = green + red > 0 ? sizeSum / static_cast<float>(green + red) : 0.f;
    return secondsSince(start);
}

// Like the count above, but without unstained cells and with an intensity threshold for each
// colour. Outputs stay untouched when there is no stained object, and are zeroed when none has an
// admissible size.
double CellCounter::findObjects(int minSize, int maxSize, float clusterFactor, int greenThreshold,
                                int redThreshold, float declusterLevel, int /*unused7*/,
                                int& greenCount, int& redCount, float& avgSize, float& avgGreenAll,
                                float& avgRedAll, float& avgGreenCells, float& avgRedCells,
                                bool writeTable, int declusterOff)
{
    const int64 start = cv::getTickCount();
    TwoColourRun run;
    const bool counted =
        twoColourObjects(maxSize, clusterFactor, declusterLevel, declusterOff == 0, true, run);
    if (!run.anyContour)
        return -1;
    greenCount = redCount = 0;
    avgSize = avgGreenAll = avgRedAll = avgGreenCells = avgRedCells = 0.f;
    if (!counted)
        return -1;  // stained objects, but none of a cell's size

    m_tagged.create(m_rows, m_cols, CV_8UC3);
    m_tagged.setTo(cv::Scalar::all(0));
    double greenAll = 0;
    double redAll = 0;
    // These sums cover every cell found, whatever its size or threshold, while greenCells and
    // redCells below cover only the cells that are counted.
    for (const TObj& obj : m_found) {
        greenAll += obj.live;
        redAll += obj.dead;
    }
    int green = 0;
    int red = 0;
    double greenCells = 0;
    double redCells = 0;
    float sizeSum = 0.f;
    std::vector<TagCircle> tags;
    for (const TObj& obj : m_found) {
        const long s = std::lrint(obj.size);
        if (s < minSize || s > maxSize)
            continue;
        const bool inBins = s >= 0 && s <= 90;
        const cv::Point at(obj.x, obj.y);
        const int r = static_cast<int>(obj.radius) + 5;
        // The stronger colour chooses the branch and only its threshold is tried. Green 50 and red
        // 40 with thresholds 60 and 30 count as neither, although red alone would pass.
        if (obj.live > obj.dead) {
            if (obj.live > greenThreshold) {
                ++green;
                tags.push_back(TagCircle{at, r, kGreenTag});
                if (inBins)
                    ++m_liveSizeHist[s];
                greenCells += obj.live;
                sizeSum += obj.size;
            }
        } else if (obj.dead > redThreshold) {
            ++red;
            tags.push_back(TagCircle{at, r, kRedTag});
            if (inBins)
                ++m_deadSizeHist[s];
            redCells += obj.dead;
            sizeSum += obj.size;
        }
    }
    drawTagCircles(m_tagged, tags, m_circleThickness, detail::parallelCounting());
    greenCount = green;
    redCount = red;
    avgSize = green + red > 0 ? sizeSum / static_cast<float>(green + red) : 0.f;
    // Each average is guarded by its own count, so a colour without cells keeps the 0 set at the
    // start.
    if (!m_found.empty()) {
        avgGreenAll = static_cast<float>(greenAll / static_cast<double>(m_found.size()));
        avgRedAll = static_cast<float>(redAll / static_cast<double>(m_found.size()));
    }
    if (green > 0)
        avgGreenCells = static_cast<float>(greenCells / green);
    if (red > 0)
        avgRedCells = static_cast<float>(redCells / red);

    // A debugging table that no caller asks for; the path is relative to the working directory.
    if (writeTable) {
        std::ofstream table("\\Hard Disk\\obj_info.csv");
        table << "cell size, green intensity, red intensity, x, y, radius, log10 green intensity\n";
        for (const TObj& obj : m_found)
            table << obj.size << ',' << obj.live << ',' << obj.dead << ',' << obj.x << ',' << obj.y
                  << ',' << obj.radius << ',' << obj.extra << '\n';
    }
    return secondsSince(start);
}

// Measures summed channel-2 intensity per cell and stores the result for one target: 1 fills the
// GFP list and histogram, 0 the negative control. Only the chosen target is cleared, so a run for
// one keeps the results of the other, while m_found is shared and replaced each time.
double CellCounter::findObjects(int target, int minSize, int maxSize, int minRoundness,
                                int brightnessLimit, float clusterFactor, float declusterLevel,
                                int /*unused8*/, float& avgRadius, int* histogram,
                                float& avgIntensity, int declusterOff)
{
    const int64 start = cv::getTickCount();
    if (!(m_mode == 1 || m_mode == 2) || (target != 0 && target != 1))
        return -1;
    m_found.clear();
    int* targetHist = target == 1 ? m_intensityHist1 : m_intensityHist2;
    std::vector<TObj>& targetList = target == 1 ? m_gfp : m_negative;
    std::fill(targetHist, targetHist + 71, 0);
    targetList.clear();

    // Common exit for a frame without usable objects. The caller's histogram is optional, hence
    // the null test.
    auto nothing = [&] {
        if (histogram)
            std::fill(histogram, histogram + 71, 0);
        avgRadius = 0.f;
        avgIntensity = 0.f;
        return -1.0;
    };
    autoThreshold(5, 95);
    // The average radius is over the outer contours alone: an object lying in another's hole
    // is a top-level contour of the two-level retrieval below, but it must not pull the
    // average towards its own size.
    const Contours outer = outerContours(m_ch1Mask);
    if (outer.empty())
        return nothing();
    const Sizer sizer{m_sizeSlope, m_sizeIntercept, m_umPerPixel};
    int admissible = 0;
    const float avgR = meanAdmissibleRadius(outer, sizer, static_cast<float>(maxSize), admissible);
    if (admissible == 0)
        return nothing();  // no object of a cell's size: no radius to work with
    avgRadius = avgR;

    const bool decluster = declusterOff == 0;
    const TwoLevel objects(m_ch1Mask);
    for (int k : objects.outer) {
        const Contour& contour = objects.contours[k];
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const cv::Rect B = clippedBox(rect, m_cols, m_rows);
        if (B.width <= 0 || B.height <= 0)
            continue;
        const std::vector<Circle> holes = objects.holes(k);
        cv::Mat N = objectMask(contour, B);
        // Assigning a cv::Mat shares its pixels, so the clone is needed: the holes are erased from
        // N only, while O keeps the mask as it was for the seed search.
        const cv::Mat O = N.clone();
        for (const Circle& hole : holes)
            cv::circle(N,
                       cv::Point(static_cast<int>(hole.centre.x) - B.x,
                                 static_cast<int>(hole.centre.y) - B.y),
                       static_cast<int>(hole.radius), cv::Scalar(0), cv::FILLED, cv::LINE_8);
        // The mean is taken over the object without its holes, so the interior of a ring has no
        // influence on this test.
        if (cv::mean(m_correctedCh(B), N)[0] > brightnessLimit)
            continue;

        // A cell's intensity: the sum of channel 2 under its circle.
        auto cell = [&](cv::Point at, float radius, int round) {
            const float size = sizer.ofRadius(radius);
            if (size < 0.f)
                return false;
            const cv::Mat disc = discMask(B, at, static_cast<int>(radius));
            // The AND keeps channel-2 values under the disc only. Being a sum, the result grows
            // with area as well as brightness: 100 pixels of value 20 give 2000.
            const float intensity = static_cast<float>(cv::sum(m_ch2(B) & disc)[0]);
            m_found.push_back(TObj{radius, size, round, intensity, -1.f, at.x, at.y, 0});
            return true;
        };
        // Each hole stands for one cell, placed at the hole's centre but given the average radius
        // instead of the hole's own. The return value counts the cells that were kept.
        auto holeCells = [&] {
            int appended = 0;
            for (const Circle& hole : holes)
                appended += cell(cv::Point(static_cast<int>(std::lrint(hole.centre.x)),
                                           static_cast<int>(std::lrint(hole.centre.y))),
                                 avgR, -1);
            return appended;
        };
        const Circle circle = enclosing(contour);
        if (circle.radius < avgR * clusterFactor) {
            // Two or more holes in an object of single-cell size are taken as separate cells,
            // without a roundness test. With one hole or none the whole outline is the cell and
            // must be round enough.
            if (holes.size() >= 2) {
                holeCells();
            } else {
                const int round = roundness(rect);
                if (round >= minRoundness)
                    cell(cv::Point(static_cast<int>(std::lrint(circle.centre.x)),
                                   static_cast<int>(std::lrint(circle.centre.y))),
                         circle.radius, round);
            }
        } else {
            // All cells of a large object share the average radius and so the same size, which
            // lets one test rule out the entire object.
            const float s = sizer.ofRadius(avgR);
            if (s < 0.f || s > 90.f)
                continue;
            // The operand order matters: holeCells() has to run even when declustering is off, and
            // swapping the two would lose those cells. Seeds are searched only if no hole gave a
            // cell.
            if (holeCells() == 0 && decluster)
                for (const cv::Point& seed :
                     splitSeeds(*this, O, B, declusterLevel, static_cast<int>(std::lrint(avgR))))
                    cell(seed, avgR, -1);
        }
    }

    // The target list receives copies, so the changes to live and extra below do not reach
    // m_found.
    for (const TObj& obj : m_found) {
        const long s = std::lrint(obj.size);
        if (s >= minSize && s <= maxSize)
            targetList.push_back(obj);
    }
    double sumV = 0;
    for (TObj& obj : targetList) {
        // Adding 1 keeps the logarithm defined for a dark cell: intensity 0 falls in bin 0, and
        // 999 becomes 1000 and falls in bin 30. The raised value is what is stored and averaged.
        const float v = obj.live + 1.f;
        const int bin = static_cast<int>(std::lrint(10.0 * std::log10(static_cast<double>(v))));
        obj.live = v;
        obj.extra = bin;
        // Bin 70 stands for about 10 million. Brighter cells stay in the list and the average but
        // have no bin.
        if (bin >= 0 && bin <= 70)
            ++targetHist[bin];
        sumV += v;
    }
    if (histogram)
        std::copy(targetHist, targetHist + 71, histogram);
    // Only target 1 reports an average; a negative-control run returns 0 here even when its list
    // has cells.
    avgIntensity = target == 1 && !targetList.empty()
                       ? static_cast<float>(sumV / static_cast<double>(targetList.size()))
                       : 0.f;
    return secondsSince(start);
}

}  // namespace Corvane
