/*
 * Turns a captured frame into a list of dark marks and the distance between two of them into
 * optical figures. The frame goes in first, then the object search fills the mask and the object
 * list, then two points are snapped to objects, and only then can the two-point measurement
 * succeed. Validity flags link these steps: a new image clears both points and the result, and a
 * new pick clears the result. The object list itself stays until the next search, so run that
 * search after each new frame before picking points.
 */
#include "QCMeasurer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// A mark is darker than this green value after the median filter.
constexpr int kDarkThreshold = 90;
// The median aperture removes dust specks smaller than a mark.
constexpr int kMedianAperture = 7;
// A pick snaps to a centre at most this many pixels away on each axis.
constexpr int kSnapDistance = 20;
// Half the length of a cross arm and the radius of a circle on the overlay.
constexpr int kMarkSize = 10;
// Pixel pitch of the sensor in micrometres and the depth of the counting chamber in mm.
constexpr float kSensorPixelUm = 1.4f;
constexpr float kChamberDepthMm = 0.1f;

int channelsOf(QCMeasurer::ImageType type)
{
    return type == QCMeasurer::ImageMask ? 1 : 3;
}

}  // namespace

float _round2(float x, float f)
{
    // The product stays single precision: 0.95f * 10 is exactly 9.5 and rounds up.
    const float scaled = x * f;
    // The int cast cuts towards zero, so the half is added away from zero first: -0.26 with f = 10
    // gives -2.6, then -3.1, then -0.3. The scaled value must fit an int.
    const double biased = x < 0 ? static_cast<double>(scaled) - 0.5 : static_cast<double>(scaled) + 0.5;
    return static_cast<float>(static_cast<int>(biased)) / f;
}

bool _need_allocation(cv::Mat& m, int rows, int cols, int channels)
{
    if (m.data != nullptr && m.rows == rows && m.cols == cols && m.channels() == channels)
        return false;
    m.release();
    return true;
}

float qcReferenceLengthMm(float d)
{
    // A pixel counts as 0.001 mm. Taking off half a tenth before rounding makes it cut down to the
    // tenth: 1040 and 1090 pixels both give 1.0 mm. Small distances give zero or less, which
    // measure2Point refuses.
    const float x = d * 0.1f / 100.0f - 0.05f;
    return _round2(x, 10.0f);
}

// The three images get their fixed shape here. setImageData checks against it, and its single
// memcpy relies on the rows lying without gaps, as they do in a freshly created matrix.
QCMeasurer::QCMeasurer()
{
    m_images[ImageCaptured] = cv::Mat::zeros(kRows, kCols, CV_8UC3);
    m_images[ImageMask] = cv::Mat::zeros(kRows, kCols, CV_8UC1);
    m_images[ImageOverlay] = cv::Mat::zeros(kRows, kCols, CV_8UC3);
}

bool QCMeasurer::setImageData(ImageType type, const unsigned char* data, int width, int height, int channels)
{
    if (type < ImageCaptured || type > ImageOverlay || data == nullptr)
        return false;
    cv::Mat& m = m_images[type];
    if (width != m.cols || height != m.rows || channels != channelsOf(type))
        return false;
    std::memcpy(m.data, data, static_cast<size_t>(width) * height * channels);
    // Any image type clears the points, the mask and overlay included.
    m_valid[0] = m_valid[1] = false;
    m_resultValid = false;
    return true;
}

unsigned char* QCMeasurer::imageData(ImageType type, int& width, int& height, int& channels)
{
    if (type < ImageCaptured || type > ImageOverlay) {
        width = height = channels = 0;
        return nullptr;
    }
    cv::Mat& m = m_images[type];
    width = m.cols;
    height = m.rows;
    channels = m.channels();
    // Points into the measurer's own matrix, so the caller must not free it or use it after the
    // measurer is gone.
    return m.data;
}

int QCMeasurer::measure(MeasureType type)
{
    switch (type) {
    case MeasureObjects: return measureImage();
    case MeasureTwoPoints: return measure2Point();
    }
    return 0;
}

int QCMeasurer::measureImage()
{
    const cv::Mat& rgb = m_images[ImageCaptured];
    cv::Mat grey;
    cv::extractChannel(rgb, grey, 1);
    cv::medianBlur(grey, grey, kMedianAperture);
    cv::Mat& mask = m_images[ImageMask];
    cv::compare(grey, kDarkThreshold, mask, cv::CMP_LT);  // 255 where dark

    const int rows = mask.rows;
    const int cols = mask.cols;
    // One label per pixel; 0 means not yet visited. Labels count from 1, so label n belongs to
    // m_objects[n - 1].
    std::vector<uint32_t> labels(static_cast<size_t>(rows) * cols, 0);
    uint32_t count = 0;
    for (int y = 0; y < rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x) {
            // The scan runs row by row, so objects are numbered by their topmost pixel. setPoint
            // depends on this order when two marks are in reach.
            if (m[x] == 255 && labels[static_cast<size_t>(y) * cols + x] == 0)
                grassFireLabeling(mask, labels, x, y, ++count);
        }
    }

    // The box starts inside out, minimum at the far corner and maximum at 0, so the first pixel of
    // the object sets all four sides.
    const object_t empty{cols - 1, rows - 1, 0, 0, 0, 0, 0.0f, 0};
    m_objects.assign(count, empty);
    for (int y = 0; y < rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        const uint32_t* l = labels.data() + static_cast<size_t>(y) * cols;
        for (int x = 0; x < cols; ++x) {
            if (m[x] != 255 || l[x] == 0)
                continue;
            object_t& o = m_objects[l[x] - 1];
            o.minX = std::min(o.minX, x);
            o.minY = std::min(o.minY, y);
            o.maxX = std::max(o.maxX, x);
            o.maxY = std::max(o.maxY, y);
        }
    }
    labels.clear();
    labels.shrink_to_fit();
    for (object_t& o : m_objects) {
        o.centerX = (o.minX + o.maxX) / 2;
        o.centerY = (o.minY + o.maxY) / 2;
        // Measured from corner to corner of the box: sides of 30 and 40 pixels give 50.
        o.diameter = diameter(cv::Point(o.minX, o.minY), cv::Point(o.maxX, o.maxY));
    }
    return 1;
}

// Flood fill over all eight neighbours, so regions touching only at a corner become one object.
// The start must be a dark, unlabelled pixel; the 3 x 3 window includes it, so it gets its label
// in the first pass.
void QCMeasurer::grassFireLabeling(const cv::Mat& mask, std::vector<uint32_t>& labels, int x, int y,
                                   uint32_t label)
{
    // An explicit stack: a large dark region would exhaust the call stack by recursion.
    std::vector<cv::Point> stack;
    const int rows = mask.rows;
    const int cols = mask.cols;
    cv::Point p(x, y);
    for (;;) {
        for (int ny = p.y - 1; ny <= p.y + 1; ++ny) {
            if (ny < 0 || ny >= rows)
                continue;
            const uchar* m = mask.ptr<uchar>(ny);
            uint32_t* l = labels.data() + static_cast<size_t>(ny) * cols;
            for (int nx = p.x - 1; nx <= p.x + 1; ++nx) {
                if (nx < 0 || nx >= cols || m[nx] != 255 || l[nx] != 0)
                    continue;
                // Labelled when pushed, not when popped, so no pixel enters the stack twice and
                // the loop ends.
                l[nx] = label;
                stack.emplace_back(nx, ny);
            }
        }
        if (stack.empty())
            return;
        p = stack.back();
        stack.pop_back();
    }
}

bool QCMeasurer::setPoint(int index, cv::Point point)
{
    if (index < 0 || index > 1)
        return false;
    // Cleared before the search, so a pick that misses leaves no older point in use and the old
    // result no longer counts.
    m_valid[index] = false;
    m_resultValid = false;
    for (const object_t& o : m_objects) {
        // The limits are inclusive: a centre at x = 100 accepts 80 to 120. The first match in the
        // list wins, even if a later mark is nearer.
        if (o.centerX - kSnapDistance <= point.x && point.x <= o.centerX + kSnapDistance &&
            o.centerY - kSnapDistance <= point.y && point.y <= o.centerY + kSnapDistance) {
            m_points[index] = cv::Point(o.centerX, o.centerY);
            m_valid[index] = true;
            return true;
        }
    }
    return false;
}

cv::Point QCMeasurer::point(int index) const
{
    // An index out of range gives (0, 0), and a cleared point still returns its last coordinates,
    // so ask isValidPoint first.
    return index >= 0 && index <= 1 ? m_points[index] : cv::Point();
}

bool QCMeasurer::isValidPoint(int index) const
{
    return index >= 0 && index <= 1 && m_valid[index];
}

int QCMeasurer::measure2Point()
{
    if (!m_valid[0] || !m_valid[1])
        return 0;
    const float d = diameter(m_points[0], m_points[1]);
    const float L = qcReferenceLengthMm(d);
    // Both picks on one mark, or marks closer than a tenth of a millimetre: the
    // divisions below would give an infinite pixel size. Keep the last result.
    if (!(d > 0.0f) || !(L > 0.0f))
        return 0;
    // Millimetres per pixel times 1000 gives micrometres: 2000 pixels count as 2.0 mm, so u is 1.0
    // and the magnification below 1.4.
    const float u = L / d * 1000.0f;
    // Square micrometres to square millimetres: u = 1.0 gives about 5.04. The two factors are the
    // frame's size and must agree with kCols and kRows.
    const float area = u * 2592.0f * 1944.0f * u / 1000000.0f;
    Result r;
    r.v[ResultLengthMm] = L;
    r.v[ResultPixelDistance] = d;
    r.v[ResultMicrometresPerPixel] = u;
    r.v[ResultFieldAreaMm2] = area;
    r.v[ResultLensMagnification] = kSensorPixelUm / u;
    // Area times depth is in cubic millimetres, and 0.001 turns that into millilitres: 5.04 gives
    // about 0.000504.
    r.v[ResultVolumeFactor] = area * kChamberDepthMm * 0.001f;
    // All values are checked before the copy, so a failed measurement never leaves a partly
    // replaced result.
    for (float v : r.v) {
        if (!std::isfinite(v))
            return 0;
    }
    m_result = r;
    m_resultValid = true;
    return 1;
}

void QCMeasurer::drawCross()
{
    // Starting from the captured frame wipes earlier marks, so crosses and circles replace each
    // other. Marks near the border are clipped by OpenCV.
    m_images[ImageCaptured].copyTo(m_images[ImageOverlay]);
    for (int i = 0; i < 2; ++i) {
        if (!m_valid[i])
            continue;
        const cv::Point& p = m_points[i];
        cv::line(m_images[ImageOverlay], {p.x - kMarkSize, p.y}, {p.x + kMarkSize, p.y}, cv::Scalar(255, 0, 0), 1,
                 cv::LINE_8);
        cv::line(m_images[ImageOverlay], {p.x, p.y - kMarkSize}, {p.x, p.y + kMarkSize}, cv::Scalar(255, 0, 0), 1,
                 cv::LINE_8);
    }
}

void QCMeasurer::drawCircle()
{
    m_images[ImageCaptured].copyTo(m_images[ImageOverlay]);
    for (int i = 0; i < 2; ++i) {
        if (m_valid[i])
            cv::circle(m_images[ImageOverlay], m_points[i], kMarkSize, cv::Scalar(255, 0, 0), 1, cv::LINE_8);
    }
}

cv::Point QCMeasurer::center(cv::Point a, cv::Point b)
{
    return cv::Point((a.x + b.x) / 2, (a.y + b.y) / 2);
}

float QCMeasurer::diameter(cv::Point a, cv::Point b)
{
    // Widened to double before subtracting, so neither the differences nor their squares can
    // overflow an int.
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
