#pragma once
// The two helpers of the screenshot programs: let the screen settle, then save
// what it shows (800x480 from the top left) into the output folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

namespace shots {

inline void settle(int ms = 400)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline bool shoot(const QString& outDir, const QString& name)
{
    settle();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 800, 480);
    const QString file = outDir + "/" + name + ".png";
    const bool ok = shot.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

}  // namespace shots
