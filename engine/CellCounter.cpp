// Engine object, image store, frame import and export, small setters.
#include "CellCounter.h"
#include "Bands.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace Corvane {

namespace {

// Lens magnification assumed when the settings hold none that makes sense: the nominal
// magnification of the instrument's optics (1.4 um pixels at 1.41 give 0.99290782 um a pixel).
constexpr float kNominalMagnification = 1.41f;

// Modes 0 to 4 fall under exactly one of these two predicates. Any other mode satisfies neither,
// so getImageData then converts nothing and hands out what m_io already holds.
bool isBrightfield(int mode) { return mode == 0 || mode == 3 || mode == 4; }
bool isMultichannel(int mode) { return mode == 1 || mode == 2; }

}  // namespace

CellCounter::CellCounter(int mode, int rows, int cols, float volumeFactor, float lensMagnification,
                         float sensorPixelSize)
    : m_mode(mode), m_rows(rows), m_cols(cols), m_volumeFactor(volumeFactor)
{
    // A magnification of 0 (missing setting) or below would give infinite or negative
    // micrometres per pixel and with them meaningless sizes; fall back to the nominal optics.
    if (!(lensMagnification > 0.f) || !std::isfinite(lensMagnification))
        lensMagnification = kNominalMagnification;
    m_umPerPixel = sensorPixelSize / lensMagnification;
    // Buffers are cv::Mat members: if init throws, everything built so far is released with them.
    init();
}

// Sets up grey brightfield at the full 2592 x 1944 frame. The scale 0.99290782 is 1.4 / 1.41, the
// value the other constructor reaches for a 1.4 um pixel at the nominal magnification.
CellCounter::CellCounter()
    : m_mode(0), m_rows(1944), m_cols(2592), m_volumeFactor(0.000495f), m_umPerPixel(0.99290782f)
{
    init();
}

CellCounter::~CellCounter() = default;

// cv::Mat::create allocates only when size or type differs, so a repeated call keeps the pixels of
// buffers that fit, while a newly allocated buffer holds undefined values until something writes
// it. The scale, the object lists and the histograms are not reset here.
bool CellCounter::init()
{
    m_circleThickness = 1;
    m_ch2OffsetX = m_ch2OffsetY = m_ch3OffsetX = m_ch3OffsetY = 0;
    // The scalars follow the byte order of the frame they are drawn on: (255, 0, 0) is red in the
    // R,G,B frames of mode 3, and (0, 0, 255) is red in B,G,R order. Both branches therefore mean
    // green for live, red for dead and orange for total.
    if (m_mode == 3) {
        m_liveColor = cv::Scalar(0, 255, 0, 0);
        m_deadColor = cv::Scalar(255, 0, 0, 0);
        m_totalColor = cv::Scalar(255, 127, 0, 0);
    } else {
        m_liveColor = cv::Scalar(0, 255, 0, 0);
        m_deadColor = cv::Scalar(0, 0, 255, 0);
        m_totalColor = cv::Scalar(0, 127, 255, 0);
    }
    m_sizeSlope = 0.923f;
    m_sizeIntercept = -3.0183f;

    const int r = m_rows;
    const int c = m_cols;
    if (m_mode == 0) {
        m_green.create(r, c, CV_8UC1);
        m_corrected.create(r, c, CV_8UC1);
        m_objectMask.create(r, c, CV_8UC1);
    } else if (isMultichannel(m_mode)) {
        m_shift.create(2, 3, CV_32FC1);
        m_ch1.create(r, c, CV_8UC1);
        m_ch2.create(r, c, CV_8UC1);
        m_ch3.create(r, c, CV_8UC1);
        m_correctedCh.create(r, c, CV_8UC1);
        m_shiftWorkB.create(r, c, CV_8UC1);
        m_shiftedCh2.create(r, c, CV_8UC1);
        m_shiftedCh3.create(r, c, CV_8UC1);
        m_spare1.create(r, c, CV_8UC1);
        m_shiftedCh3Mask.create(r, c, CV_8UC1);
        m_ch1Mask.create(r, c, CV_8UC1);
        m_ch2Mask.create(r, c, CV_8UC1);
        m_ch3Mask.create(r, c, CV_8UC1);
        m_overlayMask.create(r, c, CV_8UC1);
    } else if (m_mode == 3 || m_mode == 4) {
        m_green.create(r, c, CV_8UC1);
        m_corrected.create(r, c, CV_8UC1);
        m_objectMask.create(r, c, CV_8UC1);
        m_colour.create(r, c, CV_8UC3);
    }
    // These buffers exist in every mode. setImageData relies on m_io being rows x columns x 3, and
    // the preview and zoom sizes do not depend on the frame.
    m_tagged.create(r, c, CV_8UC3);
    m_shiftWorkA.create(r, c, CV_8UC1);
    m_background.create(r, c, CV_8UC1);
    m_io.create(r, c, CV_8UC3);
    m_preview.create(480, 640, CV_8UC3);
    m_zoom.create(960, 1280, CV_8UC3);
    return true;
}

// The fluorescence counts build their Sizer from these two values when they run, so a change
// affects later counts and leaves sizes already stored as they are. init() puts the defaults back.
void CellCounter::setSizeCalibration(float slope, float intercept)
{
    m_sizeSlope = slope;
    m_sizeIntercept = intercept;
}

void CellCounter::setCircleThickness(int thickness) { m_circleThickness = thickness; }

void CellCounter::setTagColor(int which, unsigned char r, unsigned char g, unsigned char b)
{
    // The arguments are always red, green, blue; the stored order depends on the mode. Orange
    // (255, 127, 0) is kept as it is in mode 3 and as (0, 127, 255) otherwise.
    const cv::Scalar colour = m_mode == 3 ? cv::Scalar(r, g, b, 0) : cv::Scalar(b, g, r, 0);
    switch (which) {
    case 1: m_deadColor = colour; break;
    case 2: m_liveColor = colour; break;
    case 3: m_totalColor = colour; break;
    default: break;
    }
}

int CellCounter::getImageSize(int size)
{
    switch (size) {
    case 0: return 640 * 480 * 3;
    case 1: return 1280 * 960 * 3;
    case 2: return 2592 * 1944 * 3;
    default: return 0;
    }
}

// The reference is to the engine's own buffer, so writing through it changes the stored image.
cv::Mat& CellCounter::getImage(int imageType)
{
    if (m_mode == 0) {
        if (imageType == 4) return m_corrected;
        if (imageType == 6) return m_background;
    } else if (isMultichannel(m_mode)) {
        switch (imageType) {
        case 1: return m_ch1;
        case 2: return m_ch2;
        case 3: return m_ch3;
        case 5: return m_correctedCh;
        case 6: return m_background;
        default: break;
        }
    } else if (m_mode == 3 || m_mode == 4) {
        if (imageType == 4) return m_corrected;
        if (imageType == 6) return m_background;
        if (imageType == 19) return m_colour;
    }
    // Types without a buffer end here. init() does not create the green plane in modes 1 and 2, so
    // the fallback is an empty Mat there.
    return m_green;
}

// The data must hold rows x columns x 3 bytes without padding between rows. The frame passes
// through m_io even when the type has no target, so an import always replaces the last full-size
// export.
void CellCounter::setImageData(unsigned char* data, int imageType, bool flip)
{
    if (!data || m_io.empty())
        return;

    // Only the plane that is stored gets extracted; the others of a full split would be dropped.
    cv::Mat* target = nullptr;
    bool colour = false;
    // Plane 1 is the middle byte of a pixel, which is green in both R,G,B and B,G,R order, so
    // modes 3 and 4 need no separate handling. Channel 3 alone is taken from the first byte.
    int plane = 1;
    if (m_mode == 0) {
        if (imageType == 0) target = &m_green;
        else if (imageType == 4) target = &m_corrected;
        else if (imageType == 6) target = &m_background;
    } else if (isMultichannel(m_mode)) {
        switch (imageType) {
        case 1: target = &m_ch1; break;
        case 2: target = &m_ch2; break;
        case 3: target = &m_ch3; plane = 0; break;
        case 5: target = &m_correctedCh; break;
        case 6: target = &m_background; break;
        default: break;
        }
    } else if (m_mode == 3 || m_mode == 4) {
        if (imageType == 0) target = &m_green;
        else if (imageType == 4) target = &m_corrected;
        else if (imageType == 6) target = &m_background;
        else if (imageType == 19) colour = true;
    }
    // Allocation has to come before the bands start, because each band takes a row range of the
    // finished buffer.
    if (target)
        target->create(m_rows, m_cols, CV_8UC1);
    if (colour)
        m_colour.create(m_rows, m_cols, CV_8UC3);

    // Copy (upside down when flipped) and extract band by band on all cores; a flipped row y is
    // row rows - 1 - y of the frame, as a copy followed by an in-place flip would leave it.
    const size_t rowBytes = static_cast<size_t>(m_cols) * 3;
    const int rows = m_rows;
    forRowBands(rows, [&](int y0, int y1) {
        // With 1944 rows and flip set, row 0 of m_io is read from row 1943 of the data. A band
        // writes only its own rows, so bands do not touch each other's output.
        for (int y = y0; y < y1; ++y)
            std::memcpy(m_io.ptr(y), data + static_cast<size_t>(flip ? rows - 1 - y : y) * rowBytes,
                        rowBytes);
        const cv::Mat io = m_io.rowRange(y0, y1);
        if (target) {
            // dst is a header over the target's own rows. Its size and type already match, so
            // extractChannel writes in place instead of allocating a separate plane.
            cv::Mat dst = target->rowRange(y0, y1);
            cv::extractChannel(io, dst, plane);
        }
        if (colour) {
            cv::Mat dst = m_colour.rowRange(y0, y1);
            io.copyTo(dst);
        }
    });
}

// Expands the stored image to three channels in m_io, then scales or flips it. A type without a
// case converts nothing, so the previous content of m_io is exported.
unsigned char* CellCounter::getImageData(int imageType, bool flip, int size)
{
    if (isBrightfield(m_mode)) {
        switch (imageType) {
        case 0: cv::cvtColor(m_green, m_io, cv::COLOR_GRAY2BGR); break;
        case 4: cv::cvtColor(m_corrected, m_io, cv::COLOR_GRAY2BGR); break;
        case 7: cv::cvtColor(m_objectMask, m_io, cv::COLOR_GRAY2BGR); break;
        case 11:
            // A manual retagging may have left a grey overlay; the export is always 3 bytes a pixel.
            if (m_tagged.channels() == 1)
                cv::cvtColor(m_tagged, m_io, cv::COLOR_GRAY2BGR);
            else
                m_tagged.copyTo(m_io);
            break;
        case 19:
            // Mode 0 has no colour frame, and copying an empty Mat would release m_io, after which
            // setImageData would refuse every import.
            if (m_mode != 0)
                m_colour.copyTo(m_io);
            break;
        default: break;
        }
    } else if (isMultichannel(m_mode)) {
        const cv::Mat zero = cv::Mat::zeros(m_rows, m_cols, CV_8UC1);
        auto merge3 = [this](const cv::Mat& a, const cv::Mat& b, const cv::Mat& c) {
            const cv::Mat planes[3] = {a, b, c};
            cv::merge(planes, 3, m_io);
        };
        switch (imageType) {
        case 1: cv::cvtColor(m_ch1, m_io, cv::COLOR_GRAY2BGR); break;
        case 2: cv::cvtColor(m_ch2, m_io, cv::COLOR_GRAY2BGR); break;
        case 3: cv::cvtColor(m_ch3, m_io, cv::COLOR_GRAY2BGR); break;
        case 5: cv::cvtColor(m_correctedCh, m_io, cv::COLOR_GRAY2BGR); break;
        case 8: cv::cvtColor(m_ch1Mask, m_io, cv::COLOR_GRAY2BGR); break;
        case 9: cv::cvtColor(m_ch2Mask, m_io, cv::COLOR_GRAY2BGR); break;
        case 10: cv::cvtColor(m_ch3Mask, m_io, cv::COLOR_GRAY2BGR); break;
        case 12: cv::cvtColor(m_overlayMask, m_io, cv::COLOR_GRAY2BGR); break;
        // The merged planes are in B,G,R order: the second position shows a channel in green, the
        // third in red.
        case 13: merge3(zero, m_shiftedCh2, zero); break;
        case 14: merge3(zero, zero, m_shiftedCh3); break;
        case 15: merge3(zero, m_ch2, zero); break;
        case 16: merge3(zero, zero, m_ch3); break;
        default: break;
        }
    }

    if (size == 0 || size == 1) {
        // Scaling writes to a separate buffer, so flipping the result leaves m_io upright.
        cv::Mat& out = size == 0 ? m_preview : m_zoom;
        cv::resize(m_io, out, size == 0 ? cv::Size(640, 480) : cv::Size(1280, 960), 0, 0,
                   cv::INTER_LINEAR);
        if (flip)
            cv::flip(out, out, 0);
        return out.data;
    }
    // At full size m_io itself is turned. The stored image is unaffected because m_io holds a copy
    // of it.
    if (flip)
        cv::flip(m_io, m_io, 0);
    return m_io.data;
}

}  // namespace Corvane
