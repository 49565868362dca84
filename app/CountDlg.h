#pragma once
// The count screen. Created once at start-up and kept for the whole run; shown
// on top of the home screen when it has painted its first live frame.
#include "Histogram.h"

#include <QDialog>
#include <QImage>
#include <QMutex>

#include <vector>

class CountDlg : public QDialog {
    Q_OBJECT
public:
    explicit CountDlg(QWidget* parent = nullptr);
    ~CountDlg() override;

    // Prepares the screen for a count; signalFirstFrameUpdated() follows when
    // the screen is ready to be shown.
    void Init();

    // Renders chart `type` of the last count (0..2 total/live/dead on cell numbers, 3..5 on
    // concentration, 6 cluster chart) into a 597x398 RGB buffer (1791 bytes per row) owned by the
    // screen and overwritten by the next call. Safe to call from the saving thread.
    const unsigned char* getHist(int type);

signals:
    void signalFirstFrameUpdated();

private:
    QMutex m_histMutex;  // the histogram copies and the render buffer (GUI and saving thread)
    khist::HistogramData m_hist;
    khist::Gate m_gate;
    khist::ChartPictures m_chartPictures;
    std::vector<unsigned char> m_histBuffer;
};
