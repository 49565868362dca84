// Thresholding, shading correction and image statistics.
#include "CellCounter.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Corvane {

// Produces the binary masks, shading-corrected images and brightness figures of the counter from
// images fetched with getImage. m_mode decides where results land: maskTarget maps an image type
// to a mask, and autoThreshold hands that mask to _autoThreshold, or does nothing when there is
// none. The two correctShading forms differ in their reference, the stored m_background in one and
// a blurred copy of the image in the other. getLineIntensity refills m_lineProfile, and
// drawLineIntensity reads it back from there.
cv::Mat* CellCounter::maskTarget(int imageType)
{
    if (m_mode == 0 || m_mode == 3 || m_mode == 4) {
        if (imageType == 0 || imageType == 4)
            return &m_objectMask;
    } else if (m_mode == 1 || m_mode == 2) {
        switch (imageType) {
        case 1: return &m_ch1Mask;
        case 2: return &m_ch2Mask;
        case 3: return &m_ch3Mask;
        // Type 5 shares a mask with type 1, so thresholding either one overwrites the result of
        // the other.
        case 5: return &m_ch1Mask;
        default: break;
        }
    }
    return nullptr;
}

void CellCounter::autoThreshold(int imageType, int threshold)
{
    if (cv::Mat* mask = maskTarget(imageType))
        _autoThreshold(imageType, *mask, threshold);
}

// A threshold of 0 asks for a level computed from the histogram; another value is used as given.
// The level used is returned. An empty image returns the argument unchanged and leaves the mask as
// it was. The source must be 8-bit with one channel.
int CellCounter::_autoThreshold(int imageType, cv::Mat& mask, int threshold)
{
    const cv::Mat& src = getImage(imageType);
    if (src.empty())
        return threshold;
    // Channels 2 and 3 show bright objects on a dark ground; everything else dark objects.
    const int polarity =
        imageType == 2 || imageType == 3 ? cv::THRESH_BINARY : cv::THRESH_BINARY_INV;

    int level = threshold;
    if (threshold == 0) {
        long long hist[256] = {};
        for (int y = 0; y < src.rows; ++y) {
            const uchar* row = src.ptr<uchar>(y);
            for (int x = 0; x < src.cols; ++x)
                ++hist[row[x]];
        }
        hist[0] = hist[255] = 0;  // saturated pixels say nothing about the threshold
        int lo = 1;
        while (lo <= 254 && hist[lo] == 0) ++lo;
        int hi = 254;
        while (hi >= 1 && hist[hi] == 0) --hi;
        // With no level, or a single one, there is no second class to split off.
        if (lo > 254 || lo >= hi) {
            level = 128;
        } else {
            // The count cannot be zero: the lower class contains lo and the upper one hi, both
            // filled levels, because the loop below keeps j + 1 at or under hi.
            auto classMean = [&](int from, int to) {
                double weighted = 0;
                double count = 0;
                for (int b = from; b <= to; ++b) {
                    weighted += static_cast<double>(b) * static_cast<double>(hist[b]);
                    count += static_cast<double>(hist[b]);
                }
                return weighted / count;
            };
            int j = lo;
            double t = 0;
            // Raises the split j from lo until the midpoint t of the two class means lies less
            // than two levels above it. With 100 pixels at level 10 and 100 at level 50, t stays
            // 30 while j climbs from 10 to 29; there 30 >= 31 fails and the level becomes 30.
            for (;;) {
                t = (classMean(lo, j) + classMean(j + 1, hi)) / 2.0;
                if (t >= j + 2 && j + 1 < hi - 1)
                    ++j;
                else
                    break;
            }
            level = static_cast<int>(std::lrint(t));
        }
    }
    cv::threshold(src, mask, level, 255, polarity);
    cv::medianBlur(mask, mask, 3);
    return level;
}

void CellCounter::correctShading(int imageType)
{
    cv::Mat* target = nullptr;
    if ((m_mode == 0 || m_mode == 3 || m_mode == 4) && imageType == 0)
        target = &m_corrected;
    else if ((m_mode == 1 || m_mode == 2) && imageType == 1)
        target = &m_correctedCh;
    if (!target)
        return;
    const cv::Mat& src = getImage(imageType);
    if (src.empty() || m_background.size() != src.size())
        return;
    // Scaling by the background mean keeps the overall brightness: with a mean of 200, a pixel of
    // 100 over a background of 160 becomes 125, and over 250 it becomes 80.
    const double m = cv::mean(m_background)[0];
    target->create(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        const uchar* b = m_background.ptr<uchar>(y);
        uchar* out = target->ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x) {
            const double num = static_cast<double>(s[x]) * m;
            double v;
            if (b[x] == 0)
                v = num > 0 ? 256.0 : 0.0;  // no light in the reference: saturate, or 0 for 0/0
            else
                v = num / static_cast<double>(b[x]);
            out[x] = v > 255.0 ? 255 : static_cast<uchar>(static_cast<int>(v));
        }
    }
}

// Needs no stored background and writes m_corrected whatever the mode or image type. OpenCV
// demands an odd kernel size, or 0 to derive it from the sigmas.
void CellCounter::correctShading(int imageType, int kernelSize, double sigmaX, double sigmaY)
{
    const cv::Mat src = getImage(imageType);
    if (src.empty())
        return;
    cv::Mat blurred;
    cv::GaussianBlur(src, blurred, cv::Size(kernelSize, kernelSize), sigmaX, sigmaY,
                     cv::BORDER_REFLECT_101);
    m_corrected.create(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        const uchar* b = blurred.ptr<uchar>(y);
        uchar* out = m_corrected.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x) {
            const int sv = s[x];
            const int q = 255 - b[x];
            const int t = sv * q / 255;
            // Multiplies the pixel with the inverted blur, then screens the product with the
            // pixel. For sv = 100 and a blur of 200, q is 55, t is 21 and the output is 255 - 234
            // * 155 / 255 = 113. Both factors lie in 0..255, so the result needs no clamp.
            out[x] = static_cast<uchar>(255 - (255 - t) * (255 - sv) / 255);
        }
    }
}

void CellCounter::setBlackBalance(int imageType, float /*level*/)
{
    const cv::Mat& img = getImage(imageType);
    if (img.empty())
        return;
    cv::Scalar mean;
    cv::Scalar stdDev;
    cv::meanStdDev(img, mean, stdDev);
}

// Wraps the caller's buffer without copying, so rows must be packed at 3 * width bytes with no
// padding. The figures cover channel 0 alone, and bad arguments leave both outputs untouched.
void CellCounter::getAvgStdDev(unsigned char* data, float& mean, float& stdDev, int width,
                               int height)
{
    if (!data || width <= 0 || height <= 0)
        return;
    const cv::Mat img(height, width, CV_8UC3, data);
    cv::Mat first;
    cv::extractChannel(img, first, 0);
    cv::Scalar m;
    cv::Scalar s;
    cv::meanStdDev(first, m, s);
    mean = static_cast<float>(m[0]);
    stdDev = static_cast<float>(s[0]);
}

// The outputs run against the channel order: first receives channel 0 and third channel 2.
// Channels the image lacks, and an empty image, give 0.
void CellCounter::avg(int imageType, float& third, float& second, float& first)
{
    const cv::Mat& img = getImage(imageType);
    const cv::Scalar m = img.empty() ? cv::Scalar() : cv::mean(img);
    third = static_cast<float>(m[2]);
    second = static_cast<float>(m[1]);
    first = static_cast<float>(m[0]);
}

void CellCounter::std(int imageType, float& third, float& second, float& first)
{
    const cv::Mat& img = getImage(imageType);
    cv::Scalar m;
    cv::Scalar s;
    if (!img.empty())
        cv::meanStdDev(img, m, s);
    third = static_cast<float>(s[2]);
    second = static_cast<float>(s[1]);
    first = static_cast<float>(s[0]);
}

// Orientation 0 samples the middle row, 2 the middle column and 1 the whole image row by row.
// Other orientations and unsuitable images give an empty profile. The caller gets a copy;
// m_lineProfile keeps the values.
std::vector<int> CellCounter::getLineIntensity(cv::Mat& image, int orientation, int channel)
{
    m_lineProfile.clear();
    const int channels = image.channels();
    if (image.empty() || image.depth() != CV_8U || channel < 0 || channel >= channels)
        return m_lineProfile;
    auto at = [&](int y, int x) { return static_cast<int>(image.ptr<uchar>(y)[x * channels + channel]); };
    if (orientation == 0) {
        for (int x = 0; x < image.cols; ++x)
            m_lineProfile.push_back(at(image.rows / 2, x));
    } else if (orientation == 1) {
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                m_lineProfile.push_back(at(y, x));
    } else if (orientation == 2) {
        for (int y = 0; y < image.rows; ++y)
            m_lineProfile.push_back(at(y, image.cols / 2));
    }
    return m_lineProfile;
}

void CellCounter::drawLineIntensity(std::string& /*windowName*/, cv::Mat& image, int orientation,
                                    int channel)
{
    getLineIntensity(image, orientation, channel);
    // The plot is built on a private copy and dropped: nothing is shown on the instrument.
    cv::Mat plot = image.clone();
    const double rows = static_cast<double>(m_rows);
    for (size_t i = 0; i + 1 < m_lineProfile.size(); ++i) {
        const cv::Point a(static_cast<int>(i),
                          static_cast<int>(std::lrint((255 - m_lineProfile[i]) * rows / 255.0)));
        const cv::Point b(static_cast<int>(i + 1),
                          static_cast<int>(std::lrint((255 - m_lineProfile[i + 1]) * rows / 255.0)));
        cv::line(plot, a, b, cv::Scalar(0, 255, 0), 1, cv::LINE_8);
    }
    if (orientation == 0)
        cv::line(plot, cv::Point(0, image.rows / 2), cv::Point(image.cols, image.rows / 2),
                 cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    else if (orientation == 2)
        cv::line(plot, cv::Point(image.cols / 2, 0), cv::Point(image.cols / 2, image.rows),
                 cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    else
        cv::line(plot, cv::Point(0, 0), cv::Point(0, 0), cv::Scalar(0, 0, 255), 1, cv::LINE_8);
}

}  // namespace Corvane
