#pragma once
// The count screen's size gate and charts as plain arithmetic: gate limits and
// marker positions, bar heights and colours of the size histogram, cluster-chart
// bars, axis labels, and the report chart that getHist renders. No widget here:
// the screen paints what these functions compute, and the report chart is made
// on a QImage so the saving thread can render it.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <string>
#include <vector>

namespace khist {

inline constexpr int kBins = 91;      // size bins 0..90 um (bin 0 is not drawn)
inline constexpr int kMaxSize = 90;   // largest gate value and size bin
inline constexpr int kBarSpan = 193;  // height in pixels of the largest bin
inline constexpr int kClusterBins = 9;  // cells per object, entries 1..8 used
inline constexpr int kChartWidth = 597;
inline constexpr int kChartHeight = 398;
inline constexpr int kChartBytes = kChartWidth * kChartHeight * 3;  // 712818

// Histogram copies of one count; the largest bin and its concentration fix the chart scale.
struct HistogramData {
    std::array<int, kBins> live{};
    std::array<int, kBins> dead{};
    std::array<int, kBins> total{};
    std::array<int, kClusterBins> cellsPerObject{};
    int largest = 0;           // largest total bin over 1..90
    float axisMantissa = 0.f;  // concentration of `largest`
    int axisExponent = 0;
    bool withTrypanBlue = true;
};

// Fills total (= live + dead for bins 1..90) and largest from live and dead.
void sumTotals(HistogramData& data);

// ---- size gate ----

struct Gate {
    int min = 3;
    int max = 60;
    int selected = 0;  // 0 minimum marker, 1 maximum marker
};

// Keeps 1 <= min < max <= 90 for values from hand-edited protocol files.
void clampGate(int& min, int& max);
// MINUS and PLUS on the selected marker; false when the value could not move.
bool gateMinus(Gate& gate);
bool gatePlus(Gate& gate);
// Left edges of the marker buttons (both at y = kMarkerY).
inline constexpr int kMarkerY = 406;
inline int minMarkerX(int min) { return 4 * min + 282; }
inline int maxMarkerX(int max) { return 4 * max + 286; }
// x of the vertical gate line of a marker.
inline int gateLineX(int markerX) { return markerX + 29; }
// The gate value as the screen writes it.
QString gateText(int value);

// ---- size histogram bars ----

enum class Target { Screen, Report };

// Histogram type: 0 total, 1 live, 2 dead.
struct Bar {
    int x = 0;       // left column (3 pixels wide)
    int bottom = 0;  // bottom row
    int height = 0;  // rows, > 0
    QColor colour;
};

// Bar heights: `v` of `largest` scaled to 193 rows, rounded up or down, in integers (no bar
// for a zero largest bin).
int barCeil(int v, int largest);
int barFloor(int v, int largest);

// The bars of the size histogram of `type`, in bin order (a stacked bin gives its dead part,
// then its live part above it). Screen: bin i at x = 312 + 4 i, bottom row 358; report: at
// x = 117 + 4 i, bottom row 255.
std::vector<Bar> sizeBars(const HistogramData& data, int type, int gateMin, int gateMax, Target target);

// ---- cluster chart ----

struct ClusterBar {
    int cells = 0;     // 1..8 cells per object
    float percent = 0.f;
    int x = 0;         // left column (21 pixels wide)
    int bottom = 0;
    int height = 0;
    QRect labelRect;   // right-aligned label
    QString label;     // "%.1f%%"
};

// Height of a cluster bar of p percent: 1 up to 0.5, 2 below 1, else (int)(1.93 p).
int clusterBarHeight(float percent);
// The bars of the entries 1..8 with a share above 0; none when they sum to 0.
std::vector<ClusterBar> clusterBars(const std::array<int, kClusterBins>& cellsPerObject, Target target);

// ---- axis labels ----

struct AxisLabels {
    QString unit;  // concentration axis: "(x10e%d/mL)"; empty on the cell-number axis
    QString top;
    QString mid;   // empty when not drawn
};
// concentration false: the cell-number axis. The mid label on the screen is "%.0f" of half the
// largest bin (C rounding: 2.5 gives "2"); the report halves in integers.
AxisLabels axisLabels(const HistogramData& data, bool concentration, Target target);
// Style sheet of the axis button: its normal and disabled pictures of the cell-number axis
// (mode 0) or the concentration axis (mode 1).
QString axisButtonSheet(int axisMode);

// ---- the report chart ----

// The pictures the report chart is drawn from (QImage copies: usable off the GUI thread).
struct ChartPictures {
    QImage background;   // graph_background
    QImage frame;        // graph_W
    QImage sizeAxis;     // cell size
    QImage axisUnit;     // cellsize_um
    QImage clusterAxis;  // cell size - clustermap
};
ChartPictures loadChartPictures();

// The chart of `type` (0..2 total/live/dead on cell numbers, 3..5 on concentration, 6 cluster
// chart), 597x398 RGB888.
QImage renderReportChart(const HistogramData& data, int type, int gateMin, int gateMax,
                         const ChartPictures& pictures, const QFont& font);
// Copies a 597x398 image into `out` as packed R, G, B rows (1791 bytes per row).
void packRgb(const QImage& image, unsigned char* out);

}  // namespace khist
