// Focus measures of the liquid-lens autofocus sweeps.
#include "CellCounter.h"

#include <opencv2/imgproc.hpp>

namespace Corvane {

namespace {

// The window clipped to the frame: a frame smaller than the window is measured whole.
cv::Rect clipped(const cv::Rect& window, const cv::Mat& frame)
{
    // Intersecting rectangles that don't overlap gives an empty one, so callers test for that
    // before measuring.
    return window & cv::Rect(0, 0, frame.cols, frame.rows);
}

// The origin goes negative when the window exceeds the frame, so the result must pass through
// clipped() before it indexes an image. A 640 x 480 window on a 320 x 240 frame starts at (-160,
// -120) and clips to the whole frame.
cv::Rect centredWindow(cv::Size frame, cv::Size window)
{
    return cv::Rect(frame.width / 2 - window.width / 2, frame.height / 2 - window.height / 2,
                    window.width, window.height);
}

}  // namespace

// Call before each sweep: values left from an earlier one would shift the indices and could win
// the search for the best.
void CellCounter::init_focus_value_vec() { m_focusValues.clear(); }

std::vector<double> CellCounter::get_focus_value_vec() { return m_focusValues; }

// Returns the elapsed seconds; the measure goes out through value. With another criterion, null
// data or a non-positive size, value stays as it was and nothing is appended, so stored indices
// count measured frames, not calls.
double CellCounter::find_focus_value(unsigned char* data, int width, int height, double& value,
                                     FOCUS_VALUE_CRITERIA criteria, int conversion,
                                     FOCUS_WINDOW_SIZE window)
{
    const int64 start = cv::getTickCount();
    if (criteria == FOCUS_VALUE_DARK_EDGE && data && width > 0 && height > 0) {
        // Wraps the caller's buffer without copying, so it must hold width x height x 3 bytes with
        // no row padding.
        cv::Mat frame(height, width, CV_8UC3, data);
        const int count = find_fv_corvane_dark_edge(frame, conversion, window);
        value = static_cast<double>(count);
        m_focusValues.push_back(value);
    }
    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

int CellCounter::find_fv_corvane_dark_edge(cv::Mat& frame, int conversion,
                                           FOCUS_WINDOW_SIZE window)
{
    if (frame.empty())
        return 0;
    // Window 0 is the centre 320 x 240; window 1 (and any value the sweeps do not know) the centre
    // 640 x 480, or the whole frame when it is that size.
    cv::Rect rect;
    if (window == FOCUS_WINDOW_320x240)
        rect = cv::Rect(frame.cols / 2 - 160, frame.rows / 2 - 120, 320, 240);
    else if (frame.cols == 640 && frame.rows == 480)
        rect = cv::Rect(0, 0, 640, 480);
    else
        rect = cv::Rect(frame.cols / 2 - 320, frame.rows / 2 - 240, 640, 480);
    // Taking a region that reaches outside the image makes OpenCV throw, so the clip has to come
    // before frame(rect).
    rect = clipped(rect, frame);
    if (rect.empty())
        return 0;

    // Grey conversion is per pixel, so converting the window alone gives the same values.
    cv::Mat grey;
    if (conversion == FOCUS_CONVERT_GREEN_PLANE)
        cv::extractChannel(frame(rect), grey, 1);
    else  // type 3 and any unknown type: the callers' default
        cv::cvtColor(frame(rect), grey, cv::COLOR_BGR2GRAY);

    cv::Mat dark;
    // Both bounds are inclusive: 5 and 35 count, 4 and 36 do not.
    cv::inRange(grey, cv::Scalar(5), cv::Scalar(35), dark);
    return cv::countNonZero(dark);
}

// Starting below zero lets a count of 0 still win, and an empty list yields index -1 and value -1.
// The strict comparison keeps the earliest of equal values: 3, 7, 7 gives index 1.
void CellCounter::get_best_focus_index_with_value(int& index, double& value)
{
    index = -1;
    value = -1.0;
    for (size_t k = 0; k < m_focusValues.size(); ++k) {
        if (m_focusValues[k] > value) {
            index = static_cast<int>(k);
            value = m_focusValues[k];
        }
    }
}

// A method other than 0 or 1 leaves value untouched, yet the time is still returned.
double CellCounter::find_best_focus(int method, unsigned char* data, cv::Size_<int> frameSize,
                                    cv::Size_<int> windowSize, double& value)
{
    const int64 start = cv::getTickCount();
    if (method == 0)
        find_best_focus_hist_distance(data, frameSize, windowSize, value);
    else if (method == 1)
        find_focus_variance(data, frameSize, windowSize, value);
    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

void CellCounter::find_best_focus_hist_distance(unsigned char* data, cv::Size_<int> frameSize,
                                                cv::Size_<int> windowSize, double& value)
{
    if (!data || frameSize.width <= 0 || frameSize.height <= 0)
        return;
    cv::Mat frame(frameSize.height, frameSize.width, CV_8UC3, data);
    const cv::Rect rect = clipped(centredWindow(frameSize, windowSize), frame);
    int hist[256] = {};
    if (!rect.empty()) {
        cv::Mat plane;
        cv::extractChannel(frame(rect), plane, 1);
        for (int y = 0; y < plane.rows; ++y) {
            const uchar* row = plane.ptr<uchar>(y);
            for (int x = 0; x < plane.cols; ++x)
                ++hist[row[x]];
        }
    }
    // Stopping at 254 caps z at 255. For an empty window z is 255, the second loop has no bins to
    // visit, h is 255 and value becomes 0.
    int z = 0;
    for (int b = 0; b <= 254; ++b)
        if (hist[b] == 0)
            ++z;
    int emptyAbove = 0;
    for (int b = z + 1; b <= 255; ++b)
        if (hist[b] == 0)
            ++emptyAbove;
    const int h = 255 - emptyAbove;
    value = static_cast<double>(h - z);
}

// Only pixels brighter than the mean contribute, each by at most 255. Pixels 90, 90, 110, 110 have
// mean 100, differences 0, 0, 10, 10 and a result of 200 / 4 = 50; with 80, 80, 120, 120 the
// square 400 saturates, giving 510 / 4 = 127.5.
void CellCounter::find_focus_variance(unsigned char* data, cv::Size_<int> frameSize,
                                      cv::Size_<int> windowSize, double& value)
{
    if (!data || frameSize.width <= 0 || frameSize.height <= 0)
        return;
    cv::Mat frame(frameSize.height, frameSize.width, CV_8UC3, data);
    const cv::Rect rect = clipped(centredWindow(frameSize, windowSize), frame);
    // Returning here also keeps the final division from having a zero area.
    if (rect.empty()) {
        value = 0.0;
        return;
    }
    cv::Mat plane;
    cv::extractChannel(frame(rect), plane, 1);
    const double m = cv::mean(plane)[0];
    cv::Mat d;
    cv::subtract(plane, cv::Scalar(m), d);  // 8-bit, saturating
    cv::Mat squared;
    cv::pow(d, 2.0, squared);                // 8-bit, saturating at 255
    value = cv::sum(squared)[0] / static_cast<double>(rect.width * rect.height);
}

}  // namespace Corvane
