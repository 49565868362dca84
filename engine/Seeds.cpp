// Declustering seed finders: points far from the border of a clump, about a cell radius apart.
#include "CellCounter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace Corvane {

// Picks cell centres inside a clump from a distance map, as pairs of value and point. Both finders
// collect pixels by value, sort them from high to low with one of the two comparison functions,
// and let higher points knock out lower ones within a square, so the sort must come before the
// suppression. getDistanceMap returns the survivors directly; getKelmLocalMaxima smooths the map
// first and also demands a minimum mean around each point.
bool compare_func1(std::pair<int, cv::Point_<int> > a, std::pair<unsigned char, cv::Point_<int> > b)
{
    return a.first > b.first;
}

bool compare_func2(std::pair<float, cv::Point_<int> > a, std::pair<float, cv::Point_<int> > b)
{
    return a.first > b.first;
}

std::vector<std::pair<float, cv::Point_<int> > > CellCounter::getDistanceMap(cv::Mat map,
                                                                          float level, int radius)
{
    std::vector<std::pair<float, cv::Point_<int> > > seeds;
    if (map.empty() || map.type() != CV_32FC1)
        return seeds;
    // A suppression square of side 0 would keep every candidate as a seed (an average radius
    // below half a pixel rounds to 0); one pixel is the smallest square that suppresses.
    const int r = std::max(1, radius);

    double maxValue = 0;
    cv::minMaxLoc(map, nullptr, &maxValue);

    std::vector<std::pair<float, cv::Point_<int> > > candidates;
    for (int y = 0; y < map.rows; ++y) {
        const float* row = map.ptr<float>(y);
        for (int x = 0; x < map.cols; ++x) {
            const float v = row[x];
            // Keeps pixels strictly within level of the peak: with a peak of 10 and a level of 3,
            // 7.1 passes and 7 does not. A level of 0 or less yields no candidates.
            if (maxValue - v < level)
                candidates.emplace_back(v, cv::Point(x, y));
        }
    }
    if (candidates.empty())
        return seeds;
    std::sort(candidates.begin(), candidates.end(), compare_func2);

    seeds.push_back(candidates.front());
    // Each candidate is measured against accepted seeds only, so a suppressed pixel cannot
    // suppress others. The square is half-open: with r = 5, a candidate at x = 20 falls to a seed
    // at 15 but not to one at 25.
    for (size_t k = 1; k < candidates.size(); ++k) {
        const cv::Point p = candidates[k].second;
        bool suppressed = false;
        for (const auto& seed : seeds) {
            const cv::Point q = seed.second;
            if (p.x - r <= q.x && q.x < p.x + r && p.y - r <= q.y && q.y < p.y + r) {
                suppressed = true;
                break;
            }
        }
        if (!suppressed)
            seeds.push_back(candidates[k]);
    }
    return seeds;
}

std::vector<std::pair<float, cv::Point_<int> > > CellCounter::getKelmLocalMaxima(
    cv::Mat distanceMap, cv::Mat mask, int minPeakHeight, float level, int mergeDistance,
    float minMean, int windowHalfSize, cv::Point_<int> /*unused*/)
{
    std::vector<std::pair<float, cv::Point_<int> > > result;
    if (distanceMap.empty())
        return result;

    // The Mat is passed by value but shares its pixels, so this smoothing writes into the caller's
    // map. The later height and mean tests see smoothed values.
    cv::GaussianBlur(distanceMap, distanceMap, cv::Size(3, 3), 3.0, 0, cv::BORDER_REFLECT_101);
    double maxValue = 0;
    cv::minMaxLoc(distanceMap, nullptr, &maxValue);
    if (minPeakHeight > maxValue)
        return result;

    cv::Mat work;
    cv::normalize(distanceMap, work, 0, 255, cv::NORM_MINMAX, CV_32F);

    // Whole numbers from 0 to 255 leave -1 free as the mark of a suppressed candidate.
    std::vector<std::pair<int, cv::Point_<int> > > candidates;
    for (int y = 0; y < work.rows; ++y) {
        const float* row = work.ptr<float>(y);
        for (int x = 0; x < work.cols; ++x) {
            const float v = row[x];
            if (level > maxValue - v)
                candidates.emplace_back(static_cast<int>(v), cv::Point(x, y));
        }
    }
    if (!candidates.empty())
        std::sort(candidates.begin(), candidates.end(), compare_func1);

    const int d = mergeDistance;
    const size_t n = candidates.size();
    // Suppression by a square around each surviving candidate, scanned to the end of the list.
    for (size_t a = 0; a < n; ++a) {
        // A marked candidate no longer suppresses: with d = 10 and points at x = 100, 108 and 116
        // in falling order on one row, the first removes the second and the third survives.
        if (candidates[a].first == -1)
            continue;
        const cv::Point pa = candidates[a].second;
        for (size_t b = a + 1; b < n; ++b) {
            const cv::Point pb = candidates[b].second;
            if (candidates[b].first != -1 && pa.x - d <= pb.x && pb.x < pa.x + d &&
                pa.y - d <= pb.y && pb.y < pa.y + d)
                candidates[b].first = -1;
        }
    }

    // Grouping of the survivors that lie closer than the merge distance.
    std::vector<std::vector<cv::Point> > groups;
    for (size_t a = 0; a < n; ++a) {
        if (candidates[a].first == -1)
            continue;
        const cv::Point pa = candidates[a].second;
        std::vector<cv::Point> group{pa};
        for (size_t b = 0; b < n; ++b) {
            if (b == a || candidates[b].first == -1)
                continue;
            const cv::Point pb = candidates[b].second;
            if (cv::norm(pa - pb) < d) {
                group.push_back(pb);
                candidates[b].first = -1;
            }
        }
        groups.push_back(std::move(group));
    }

    cv::Mat masked;
    cv::bitwise_and(distanceMap, mask, masked);
    const int w = windowHalfSize;
    for (const auto& group : groups) {
        long long sx = 0;
        long long sy = 0;
        for (const cv::Point& p : group) {
            sx += p.x;
            sy += p.y;
        }
        const int cx = static_cast<int>(sx / static_cast<long long>(group.size()));
        const int cy = static_cast<int>(sy / static_cast<long long>(group.size()));

        int x = cx - w;
        int y = cy - w;
        int width = 2 * w;
        int height = 2 * w;
        // Cuts the window at the frame: for cx = 5 and w = 10 the start moves from -5 to 0 and the
        // width shrinks from 20 to 15, so that the mean covers real pixels.
        if (x < 0) {
            x = 0;
            width = cx + w;
        }
        if (y < 0) {
            y = 0;
            height = cy + w;
        }
        x = std::min(x, masked.cols);
        y = std::min(y, masked.rows);
        if (x + width > masked.cols) width = masked.cols - x;
        if (y + height > masked.rows) height = masked.rows - y;
        double mean = 0;
        // An empty window, as with windowHalfSize 0, keeps the mean at 0 and passes only if
        // minMean is 0 or less.
        if (width > 0 && height > 0)
            mean = cv::mean(masked(cv::Rect(x, y, width, height)))[0];
        if (mean >= minMean)
            result.emplace_back(255.0f, cv::Point(cx, cy));
    }
    return result;
}

}  // namespace Corvane
