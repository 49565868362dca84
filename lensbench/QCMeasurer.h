#pragma once
// Measuring core of the optics QC: finds the dark marks of a captured reference
// slide, snaps the operator's two picks to mark centres and turns their distance
// into the pixel size on the sample, the lens magnification and the volume factor.
// Plain computation on OpenCV matrices: no widget, camera or file.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// One found object: inclusive bounding box, centre and the box diagonal.
struct object_t {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    int32_t centerX;
    int32_t centerY;
    float diameter;
    uint8_t flag;
};

class QCMeasurer {
public:
    enum ImageType { ImageCaptured = 0, ImageMask = 1, ImageOverlay = 2 };
    enum MeasureType { MeasureObjects = 0, MeasureTwoPoints = 1 };

    // The captured frame of the QC procedure: the sensor's full 5-megapixel frame.
    static constexpr int kRows = 1944;
    static constexpr int kCols = 2592;

    // Indexes of result().
    enum ResultIndex {
        ResultLengthMm = 0,
        ResultPixelDistance,
        ResultMicrometresPerPixel,
        ResultFieldAreaMm2,
        ResultLensMagnification,
        ResultVolumeFactor,
        ResultCount
    };
    struct Result {
        float v[ResultCount] = {0, 0, 0, 0, 0, 0};
        float operator[](int i) const { return v[i]; }
    };

    QCMeasurer();

    // Copies width x height x channels bytes into the image of that type and
    // invalidates both points. Refuses (false, nothing copied) a shape other than
    // the fixed image's, so a short buffer is never read past its end.
    bool setImageData(ImageType type, const unsigned char* data, int width, int height, int channels);
    // The image's data and its columns, rows and channels; null for an unknown type.
    unsigned char* imageData(ImageType type, int& width, int& height, int& channels);

    // 0 finds the objects (returns 1), 1 measures between the two points (1 when
    // a finite result was stored, 0 otherwise); any other value returns 0.
    int measure(MeasureType type);
    int measure(int type) { return measure(static_cast<MeasureType>(type)); }

    // Snaps point 0 or 1 to the centre of the first object within 20 pixels on
    // both axes; false (and the point invalid) when none is that close.
    bool setPoint(int index, cv::Point point);
    cv::Point point(int index) const;
    bool isValidPoint(int index) const;
    const Result& result() const { return m_result; }
    // True from a successful measurement until a point or the frame changes: only
    // then does result() belong to the points shown.
    bool isResultValid() const { return m_resultValid; }
    const std::vector<object_t>& objects() const { return m_objects; }

    // Redraw the overlay from the captured frame and mark each valid point.
    void drawCross();
    void drawCircle();

    static cv::Point center(cv::Point a, cv::Point b);
    static float diameter(cv::Point a, cv::Point b);
    void setMinDiameter(int d) { m_minDiameter = d; }

private:
    int measureImage();
    int measure2Point();
    void grassFireLabeling(const cv::Mat& mask, std::vector<uint32_t>& labels, int x, int y, uint32_t label);

    cv::Mat m_images[3];
    int m_minDiameter = 0;
    std::vector<object_t> m_objects;
    Result m_result;
    cv::Point m_points[2];
    bool m_valid[2] = {false, false};
    bool m_resultValid = false;
};

// x rounded half away from zero to a multiple of 1/f.
float _round2(float x, float f);
// False when m already holds data of that shape; otherwise releases it and returns true.
bool _need_allocation(cv::Mat& m, int rows, int cols, int channels);

// The reference length in millimetres for a pixel distance d (marks a whole
// number of tenths apart, a nominal pixel of about one micrometre).
float qcReferenceLengthMm(float d);
