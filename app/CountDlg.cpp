#include "CountDlg.h"

#include <QTimer>

CountDlg::CountDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CountDlg"));
    setWindowTitle(QStringLiteral("CountDlg"));
    setWindowFlags(Qt::FramelessWindowHint);
    resize(800, 480);
}

CountDlg::~CountDlg() = default;

void CountDlg::Init()
{
    // No live view yet: the screen is ready at once.
    QTimer::singleShot(0, this, &CountDlg::signalFirstFrameUpdated);
}
