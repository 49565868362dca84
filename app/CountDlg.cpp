#include "CountDlg.h"

#include "VuziZera.h"

#include <QMutexLocker>
#include <QTimer>

CountDlg::CountDlg(QWidget* parent)
    : QDialog(parent)
    , m_histBuffer(size_t(khist::kChartBytes), 0)
{
    setObjectName(QStringLiteral("CountDlg"));
    setWindowTitle(QStringLiteral("CountDlg"));
    setWindowFlags(Qt::FramelessWindowHint);
    resize(800, 480);
    m_chartPictures = khist::loadChartPictures();
}

CountDlg::~CountDlg() = default;

void CountDlg::Init()
{
    // No live view yet: the screen is ready at once.
    QTimer::singleShot(0, this, &CountDlg::signalFirstFrameUpdated);
}

const unsigned char* CountDlg::getHist(int type)
{
    QMutexLocker lock(&m_histMutex);
    const QImage chart =
        khist::renderReportChart(m_hist, type, theApp.gateMinSize, theApp.gateMaxSize, m_chartPictures, theApp.font12);
    khist::packRgb(chart, m_histBuffer.data());
    return m_histBuffer.data();
}
