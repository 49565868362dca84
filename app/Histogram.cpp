/*
 * Turns cell counts per size, and object counts per cluster size, into bars, axis labels and a
 * finished report chart. sumTotals has to run first, because the size bars and the count labels
 * are scaled by the largest total it finds. The geometry functions return plain coordinates for
 * either the screen or the report, and renderReportChart paints the report's set into an image
 * that packRgb can flatten to raw bytes. Bin 0 is left out throughout.
 */
#include "Histogram.h"

#include "CText.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace khist {

namespace {

const QColor kGateOutside(180, 180, 180);
const QColor kReportOutside(100, 100, 100);
const QColor kDead(255, 0, 0);
const QColor kLive(0, 255, 0);
const QColor kTotal(255, 127, 0);
const QColor kCluster(0, 0, 255);

}  // namespace

// Rebuilds total and largest from live and dead. With no cells in the bins from 1 up, largest
// stays 0, which sizeBars and the height functions treat as nothing to draw.
void sumTotals(HistogramData& data)
{
    data.total.fill(0);
    data.largest = 0;
    for (int i = 1; i < kBins; ++i) {
        data.total[i] = data.live[i] + data.dead[i];
        data.largest = std::max(data.largest, data.total[i]);
    }
}

// min is settled first because the range of max depends on it: a reversed gate of 30 and 20
// becomes 30 and 31. Holding min below kMaxSize leaves room for a larger max.
void clampGate(int& min, int& max)
{
    min = std::clamp(min, 1, kMaxSize - 1);
    max = std::clamp(max, min + 1, kMaxSize);
}

// Lowers the selected end by one, and returns false with the gate unchanged when min would fall
// below 1 or max would reach min.
bool gateMinus(Gate& gate)
{
    if (gate.selected == 0) {
        if (gate.min < 2)
            return false;
        --gate.min;
        return true;
    }
    if (gate.max - 1 <= gate.min)
        return false;
    --gate.max;
    return true;
}

// Mirror of gateMinus: max stops at kMaxSize and min stays below max.
bool gatePlus(Gate& gate)
{
    if (gate.selected == 1) {
        if (gate.max >= kMaxSize)
            return false;
        ++gate.max;
        return true;
    }
    if (gate.min + 1 >= gate.max)
        return false;
    ++gate.min;
    return true;
}

QString gateText(int value)
{
    return QString::number(value);
}

QString axisButtonSheet(int axisMode)
{
    // The file names are joined whole: "%11" in an arg() pattern would be marker 11, not "%1" + "1".
    const QString base = QStringLiteral(":/graph/UI/graph/") +
                         (axisMode == 0 ? QStringLiteral("cell number") : QStringLiteral("cell cncentration"));
    return QStringLiteral("QPushButton {border-image: url(") + base + QStringLiteral("1.png);}") +
           QStringLiteral("QPushButton:disabled {border-image: url(") + base + QStringLiteral("2.png);}");
}

// Rounds up so that a bin with even one cell stays visible: 1 of 1000 gives one row, where
// barFloor gives 0. The 64-bit product keeps large counts from overflowing.
int barCeil(int v, int largest)
{
    if (largest <= 0 || v <= 0)
        return 0;
    return int((int64_t(v) * kBarSpan + largest - 1) / largest);
}

int barFloor(int v, int largest)
{
    if (largest <= 0 || v <= 0)
        return 0;
    return int(int64_t(v) * kBarSpan / largest);
}

// The total, live and dead charts share the scale of data.largest, so their heights can be
// compared with each other. Type 2 is dead, type 1 live, and other values give the total, which is
// stacked when trypan blue was used.
std::vector<Bar> sizeBars(const HistogramData& data, int type, int gateMin, int gateMax, Target target)
{
    std::vector<Bar> bars;
    if (data.largest <= 0)
        return bars;
    const bool report = target == Target::Report;
    const int x0 = report ? 117 : 312;
    const int bottom = report ? 255 : 358;
    // The report does not draw the live and dead charts of a count without trypan blue.
    if (report && type != 0 && !data.withTrypanBlue)
        return bars;
    for (int i = 1; i < kBins; ++i) {
        const bool inside = i >= gateMin && i <= gateMax;
        const int x = x0 + 4 * i;
        // The bin holding the largest total takes the floor for its dead part so that the
        // stacked bar is exactly 193 rows high.
        const int deadHeight =
            data.total[i] == data.largest ? barFloor(data.dead[i], data.largest) : barCeil(data.dead[i], data.largest);
        // For a largest total of 10 with 7 dead and 3 live, the floor gives 135 and this ceiling
        // 58, together 193; two ceilings would give 194.
        const int liveHeight = barCeil(data.live[i], data.largest);
        auto add = [&](int rowBottom, int height, const QColor& colour) {
            // A small dead part of the largest bin can round down to 0 rows and then gets no bar.
            if (height > 0)
                bars.push_back(Bar{x, rowBottom, height, colour});
        };
        if (type == 2) {
            if (data.dead[i] > 0)
                add(bottom, deadHeight, inside ? kDead : (report ? kReportOutside : kGateOutside));
        } else if (type == 1) {
            if (data.live[i] > 0)
                add(bottom, liveHeight, inside ? kLive : (report ? kReportOutside : kGateOutside));
        } else if (!data.withTrypanBlue) {
            if (data.total[i] > 0) {
                int h = barCeil(data.total[i], data.largest);
                if (report)
                    h = std::min(h, kBarSpan);
                add(bottom, h, inside ? kTotal : kGateOutside);
            }
        } else {
            int stackBottom = bottom;
            if (data.dead[i] > 0) {
                add(bottom, deadHeight, inside ? kDead : kGateOutside);
                // rowBottom is the lowest row a bar fills, so the live part starts right above the
                // dead one: in the report, 135 dead rows fill 121 to 255 and live starts at 120.
                stackBottom -= deadHeight;
            }
            if (data.live[i] > 0)
                add(stackBottom, liveHeight, inside ? kLive : kGateOutside);
        }
    }
    return bars;
}

// Shares below 1 percent get a fixed one or two rows so that they remain visible; 50 percent gives
// 96 rows.
int clusterBarHeight(float percent)
{
    if (percent <= 0.5f)
        return 1;
    if (percent < 1.0f)
        return 2;
    return int(1.93f * percent);
}

// Each bar shows the share of objects holding i cells, not the share of cells: 3 single cells and
// 1 pair give 75 and 25 percent. Negative entries count as 0 in the sum and get no bar.
std::vector<ClusterBar> clusterBars(const std::array<int, kClusterBins>& cellsPerObject, Target target)
{
    std::vector<ClusterBar> bars;
    int64_t sum = 0;
    for (int i = 1; i < kClusterBins; ++i)
        sum += std::max(0, cellsPerObject[i]);
    if (sum <= 0)
        return bars;
    const bool report = target == Target::Report;
    for (int i = 1; i < kClusterBins; ++i) {
        const float p = float(cellsPerObject[i]) / float(sum) * 100.0f;
        if (!(p > 0.f))
            continue;
        ClusterBar bar;
        bar.cells = i;
        bar.percent = p;
        bar.x = report ? int(40 * i + 108) : int(40 * i + 303);
        bar.bottom = report ? 255 : 358;
        bar.height = clusterBarHeight(p);
        // The label rises with its bar. In the report at 50 percent the lift is 96, so the label
        // fills rows 140 to 154 and the bar begins at 160.
        const int lift = int(1.93f * p);
        bar.labelRect = report ? QRect(int(40 * i + 95), 236 - lift, 52, 15) : QRect(int(40 * i + 279), 339 - lift, 60, 15);
        bar.label = cText("%.1f%%", double(p));
        bars.push_back(bar);
    }
    return bars;
}

// An empty text means the label is not drawn. In count mode a largest bin of 7 gives a middle
// label of 4 on screen but 3 in the report, which divides as integers.
AxisLabels axisLabels(const HistogramData& data, bool concentration, Target target)
{
    AxisLabels labels;
    if (concentration) {
        labels.unit = cText("(x10e%d/mL)", data.axisExponent);
        labels.top = cText("%1.1f", double(data.axisMantissa));
        if (data.axisMantissa > 1.0f)
            labels.mid = cText("%1.1f", double(data.axisMantissa) / 2.0);
        return labels;
    }
    labels.top = cText("%d", data.largest);
    if (target == Target::Report)
        labels.mid = cText("%d", data.largest / 2);
    else if (data.largest > 1)
        labels.mid = cText("%.0f", data.largest / 2.0);
    return labels;
}

// A picture that fails to load stays a null QImage, and QPainter draws nothing for it.
ChartPictures loadChartPictures()
{
    ChartPictures p;
    p.background = QImage(QStringLiteral(":/graph/UI/graph/graph_background.png"));
    p.frame = QImage(QStringLiteral(":/graph/UI/graph/graph_W.png"));
    p.sizeAxis = QImage(QStringLiteral(":/graph/UI/graph/cell size.png"));
    p.axisUnit = QImage(QStringLiteral(":/graph/UI/graph/cellsize_um.png"));
    p.clusterAxis = QImage(QStringLiteral(":/graph/UI/graph/cell size - clustermap.png"));
    return p;
}

// Types 0 to 2 are the total, live and dead charts with a count axis, 3 to 5 the same charts with
// a concentration axis, and 6 is the cluster chart. The background and frame are painted first so
// that bars and labels lie on top.
QImage renderReportChart(const HistogramData& data, int type, int gateMin, int gateMax,
                         const ChartPictures& pictures, const QFont& font)
{
    QImage image(kChartWidth, kChartHeight, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawImage(QRect(0, 0, kChartWidth, kChartHeight), pictures.background);
    painter.drawImage(QRect(118, 62, 361, 195), pictures.frame);
    painter.setPen(Qt::black);
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    if (type == 6) {
        painter.drawImage(QRect(100, 257, 398, 15), pictures.clusterAxis);
        for (const ClusterBar& bar : clusterBars(data.cellsPerObject, Target::Report)) {
            painter.fillRect(QRect(bar.x, bar.bottom - bar.height + 1, 21, bar.height), kCluster);
            painter.setPen(Qt::black);
            painter.drawText(bar.labelRect, right, bar.label);
        }
        // Cluster bars are percentages, so this axis is fixed at 100 and 50 and the gate plays no
        // part.
        painter.drawText(QRect(66, 57, 40, 18), right, QStringLiteral("100"));
        painter.drawText(QRect(66, 154, 40, 18), right, QStringLiteral("50"));
        return image;
    }
    painter.drawImage(QRect(100, 257, 398, 15), pictures.sizeAxis);
    painter.drawImage(QRect(389, 272, 103, 20), pictures.axisUnit);
    // The remainder picks the chart, so type 4 draws the live bars of type 1. Bars are 3 wide on a
    // pitch of 4, which leaves a one-pixel gap.
    for (const Bar& bar : sizeBars(data, type % 3, gateMin, gateMax, Target::Report))
        painter.fillRect(QRect(bar.x, bar.bottom - bar.height + 1, 3, bar.height), bar.colour);
    const AxisLabels labels = axisLabels(data, type >= 3, Target::Report);
    if (!labels.unit.isEmpty())
        painter.drawText(QRect(66, 38, 130, 29), right, labels.unit);
    painter.drawText(QRect(66, 57, 40, 18), right, labels.top);
    if (!labels.mid.isEmpty())
        painter.drawText(QRect(66, 154, 40, 18), right, labels.mid);
    return image;
}

// out must hold kChartWidth * 3 * kChartHeight bytes, and the image must be at least kChartWidth
// wide because full rows are read. A shorter image leaves the remaining rows of out untouched.
void packRgb(const QImage& image, unsigned char* out)
{
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = kChartWidth * 3;
    // Rows are copied one by one because QImage pads its scan lines to 4 bytes, while out is
    // packed without gaps.
    for (int y = 0; y < kChartHeight && y < rgb.height(); ++y)
        std::memcpy(out + size_t(y) * rowBytes, rgb.constScanLine(y), size_t(rowBytes));
}

}  // namespace khist
