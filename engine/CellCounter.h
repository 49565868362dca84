#pragma once
// The image-analysis engine: Corvane::CellCounter and Corvane::TObj.
//
// Plain computation over OpenCV: no Qt, no files, no locks. One engine serves one thread at a time;
// a count may use every core internally, but returns only when all of its work is done.
//
// Image types (the integer index of the image store): 0 green plane, 1 to 3 fluorescence channels,
// 4 shading-corrected green plane, 5 shading-corrected channel 1, 6 background reference, 7 object
// mask, 8 to 10 channel masks, 11 tagged overlay, 12 overlay mask, 13 to 16 pseudo-colour views
// (built at export time), 19 colour frame.
//
// Modes: 0 grey brightfield, 1 and 2 multichannel fluorescence, 3 colour brightfield with frames in
// R,G,B byte order, 4 the same in B,G,R order.

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Corvane {

// One found object. Eight 4-byte fields; callers copy arrays of it as they are.
struct TObj {
    float radius;   // pixels (enclosing radius, divided by the cells of a split object)
    float size;     // cell size in micrometres, never below 0
    int roundness;  // 100 x short side / long side of the minimum-area rectangle; -1 = not measured
    float live;     // brightfield: 1.0 live; fluorescence: green intensity
    float dead;     // brightfield: 1.0 dead; fluorescence: red intensity
    int x;          // centre in frame pixels
    int y;
    int extra;      // 0 in brightfield
};
static_assert(sizeof(TObj) == 32, "TObj is eight 4-byte fields");

// Window of the focus measure, centred on the frame.
enum FOCUS_WINDOW_SIZE {
    FOCUS_WINDOW_320x240 = 0,
    FOCUS_WINDOW_640x480 = 1,  // the whole frame when it is exactly 640 x 480
};

// Focus measure.
enum FOCUS_VALUE_CRITERIA {
    FOCUS_VALUE_DARK_EDGE = 0,  // pixels of the window with grey level 5..35
};

// Conversion types of the focus measure.
enum { FOCUS_CONVERT_GREEN_PLANE = 1, FOCUS_CONVERT_BGR2GRAY = 3 };

// Sort orders of the seed candidates: true when the first value is the greater (descending).
bool compare_func1(std::pair<int, cv::Point_<int> > a, std::pair<unsigned char, cv::Point_<int> > b);
bool compare_func2(std::pair<float, cv::Point_<int> > a, std::pair<float, cv::Point_<int> > b);

// Rounds half away from zero.
int round(float value);
// Rounds values whose tenfold exceeds 999 to one decimal (half up); returns the rest unchanged.
float round3(float value);

class CellCounter {
public:
    // mode, rows, columns, volume factor, lens magnification, sensor pixel size in micrometres
    CellCounter(int mode, int rows, int cols, float volumeFactor, float lensMagnification,
                float sensorPixelSize);
    CellCounter();
    virtual ~CellCounter();

    // Creates the buffers of the mode (keeping those that already fit) and resets colours,
    // offsets, circle thickness and size calibration.
    bool init();

    void setSizeCalibration(float slope, float intercept);
    void setCircleThickness(int thickness);
    // which: 1 dead, 2 live, 3 total; any other value changes nothing.
    void setTagColor(int which, unsigned char r, unsigned char g, unsigned char b);

    // Byte count of an export: 0 preview 640 x 480, 1 zoom 1280 x 960, 2 full 2592 x 1944; else 0.
    int getImageSize(int size);
    // Source buffer of an image type (the green plane for types without one).
    cv::Mat& getImage(int imageType);
    // Imports rows x columns x 3 bytes as the image of the type.
    void setImageData(unsigned char* data, int imageType, bool flip);
    // Exports an image as 3-channel bytes at size 0 (640 x 480), 1 (1280 x 960) or full size; the
    // pointer is into the engine and valid until the next import or export.
    unsigned char* getImageData(int imageType, bool flip, int size);

    // Brightfield count of the green plane; returns its run time in seconds, or -1 when the object
    // mask holds no object (the four outputs are then left as they were).
    double findObjects3(int minSize, int maxSize, int minRoundness, float clusterFactor,
                        int brightnessLimit, int spotThreshold, float concavityArea,
                        float declusterLevel, int unused9, float centreCircleFactor,
                        float brightnessRatio, int& liveCount, int& deadCount, float& avgSize,
                        float& avgIntensity, bool decluster, bool noStaining, int unused18);
    // The earlier form of findObjects3 (lensbench counts with it): no centre-brightness test, so
    // a small single cell is live only by its notched outline and a large single one is dead; with
    // correctedPlane the shading-corrected plane (type 4) is analysed in place of the green plane.
    double findObjects2(int minSize, int maxSize, int minRoundness, float clusterFactor,
                        int brightnessLimit, int spotThreshold, float concavityArea,
                        float declusterLevel, int unused9, int& liveCount, int& deadCount,
                        float& avgSize, float& avgIntensity, bool decluster, bool noStaining,
                        bool correctedPlane, int unused17);

    // Seed finders of declustering; points are (column, row) in the searched map.
    std::vector<std::pair<float, cv::Point_<int> > > getDistanceMap(cv::Mat map, float level,
                                                                     int radius);
    std::vector<std::pair<float, cv::Point_<int> > > getKelmLocalMaxima(
        cv::Mat distanceMap, cv::Mat mask, int minPeakHeight, float level, int mergeDistance,
        float minMean, int windowHalfSize, cv::Point_<int> unused);

    // Count results.
    void getConcentration(int count, float dilution, float& mantissa, int& exponent);
    void getViability(int live, int dead, float& viability);
    float getAvgCellSize(int minSize, int maxSize);
    // 0 live-size (91 bins), 1 dead-size (91 bins), 2 cells-per-object (9 bins); else null.
    int* getHistogram(int which);
    int getFoundCells();
    std::vector<TObj> getFoundCellInformation();
    int getFoundCellInformation(TObj* out);
    int getFoundNegativeControl();
    std::vector<TObj> getFoundNegativeControlInformation();
    int getFoundNegativeControlInformation(TObj* out);
    int getFoundGFP();
    std::vector<TObj> getFoundGFPInformation();
    int getFoundGFPInformation(TObj* out);
    void setFoundGFPInformation(TObj* objects, int count, int* histogram);
    void setFoundGFPInformation(std::vector<TObj> objects, int* histogram);
    void setCellState(int imageType, int x, int y, int action, int radius, int minSize,
                      int maxSize, int roundness, int& liveCount, int& deadCount, float& avgSize,
                      bool noStaining);
    unsigned char* getTaggedImageAfterSizeGating(bool drawTags, int minSize, int maxSize,
                                                 int size, bool f1, bool f2, bool f3);

    // Focus measures.
    void init_focus_value_vec();
    std::vector<double> get_focus_value_vec();
    double find_focus_value(unsigned char* data, int width, int height, double& value,
                            FOCUS_VALUE_CRITERIA criteria, int conversion,
                            FOCUS_WINDOW_SIZE window);
    int find_fv_corvane_dark_edge(cv::Mat& frame, int conversion, FOCUS_WINDOW_SIZE window);
    void get_best_focus_index_with_value(int& index, double& value);
    double find_best_focus(int method, unsigned char* data, cv::Size_<int> frameSize,
                           cv::Size_<int> windowSize, double& value);
    void find_best_focus_hist_distance(unsigned char* data, cv::Size_<int> frameSize,
                                       cv::Size_<int> windowSize, double& value);
    void find_focus_variance(unsigned char* data, cv::Size_<int> frameSize,
                             cv::Size_<int> windowSize, double& value);

    // Pre-processing and statistics.
    void autoThreshold(int imageType, int threshold);
    // Returns the grey level it thresholded with.
    int _autoThreshold(int imageType, cv::Mat& mask, int threshold);
    void correctShading(int imageType);
    void correctShading(int imageType, int kernelSize, double sigmaX, double sigmaY);
    void setBlackBalance(int imageType, float level);
    void getAvgStdDev(unsigned char* data, float& mean, float& stdDev, int width, int height);
    void avg(int imageType, float& third, float& second, float& first);
    void std(int imageType, float& third, float& second, float& first);
    std::vector<int> getLineIntensity(cv::Mat& image, int orientation, int channel);
    void drawLineIntensity(std::string& windowName, cv::Mat& image, int orientation, int channel);

private:
    cv::Mat* maskTarget(int imageType);
    // The brightfield count of both variants over the plane of planeType (0 or 4).
    double countBrightfield(int planeType, bool centreTest, int minSize, int maxSize,
                            int minRoundness, float clusterFactor, int brightnessLimit,
                            int spotThreshold, float concavityArea, float declusterLevel,
                            float centreCircleFactor, float brightnessRatio, int& liveCount,
                            int& deadCount, float& avgSize, float& avgIntensity, bool decluster,
                            bool noStaining);

    std::vector<double> m_focusValues;
    int m_mode = 0;
    int m_rows = 0;
    int m_cols = 0;
    float m_volumeFactor = 0.f;
    float m_umPerPixel = 0.f;
    cv::Mat m_shift;  // 2x3 CV_32F, modes 1 and 2
    int m_ch2OffsetX = 0;
    int m_ch2OffsetY = 0;
    int m_ch3OffsetX = 0;
    int m_ch3OffsetY = 0;
    int m_circleThickness = 1;
    cv::Scalar m_liveColor;
    cv::Scalar m_deadColor;
    cv::Scalar m_totalColor;
    float m_sizeSlope = 0.923f;
    float m_sizeIntercept = -3.0183f;
    std::vector<TObj> m_found;
    std::vector<int> m_lineProfile;
    std::vector<TObj> m_negative;
    std::vector<TObj> m_gfp;
    int m_intensityHist1[71] = {};
    int m_intensityHist2[71] = {};
    int m_liveSizeHist[91] = {};
    int m_deadSizeHist[91] = {};
    int m_cellsPerObjectHist[9] = {};

    // The image store.
    cv::Mat m_colour;         // 19
    cv::Mat m_green;          // 0
    cv::Mat m_ch1;            // 1
    cv::Mat m_ch2;            // 2
    cv::Mat m_ch3;            // 3
    cv::Mat m_background;     // 6
    cv::Mat m_corrected;      // 4
    cv::Mat m_correctedCh;    // 5
    cv::Mat m_shiftWorkA;
    cv::Mat m_shiftWorkB;
    cv::Mat m_shiftedCh2;     // source of 13
    cv::Mat m_shiftedCh3;     // source of 14
    cv::Mat m_spare1;
    cv::Mat m_shiftedCh3Mask;
    cv::Mat m_objectMask;     // 7
    cv::Mat m_ch1Mask;        // 8
    cv::Mat m_ch2Mask;        // 9
    cv::Mat m_ch3Mask;        // 10
    cv::Mat m_overlayMask;    // 12
    cv::Mat m_spare2;
    cv::Mat m_io;
    cv::Mat m_preview;        // 480 x 640 x 3
    cv::Mat m_zoom;           // 960 x 1280 x 3
    cv::Mat m_tagged;         // 11
    cv::Mat m_spare3;
    cv::Mat m_spare4;
};

}  // namespace Corvane
