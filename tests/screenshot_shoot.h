#pragma once
// The helpers of the screenshot programs: let the screen settle, check that every text on it
// shows whole (text_fit.h), then save what it shows (800x480 from the top left) into the
// output folder. finish() writes the texts found cut to <output folder>/texts-cut-<program>.txt.
//
// KESTA_SHOTS_MASK=1 (the DPI test): the areas a shot names as varying (a progress bar that
// grows with time, the clock) are filled flat in the saved picture, so that the same screen
// gives the same picture on every run.
#include "text_fit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QVector>
#include <cstdio>
#include <functional>
#include <set>

namespace shots {

// Runs the event loop for `ms`, by default 400 ms (KESTA_SHOTS_SETTLE_MS: the DPI test, which
// waits for two equal grabs anyway).
inline void settle(int ms = -1)
{
    if (ms < 0)
        ms = qEnvironmentVariableIsSet("KESTA_SHOTS_SETTLE_MS") ? qEnvironmentVariableIntValue("KESTA_SHOTS_SETTLE_MS")
                                                               : 400;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The output folder named by the only argument, made when missing; empty, after a usage
// line, without one.
inline QString outputFolder(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return QString();
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    return dir;
}

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// Texts that the screens' painters found cut since the last shot (see screen_text_watch.h).
inline std::vector<fit::Cut>& paintedCuts()
{
    static std::vector<fit::Cut> cuts;
    return cuts;
}

// Every cut text of the run, with the first shot that showed it.
inline std::vector<std::pair<QString, fit::Cut>>& runCuts()
{
    static std::vector<std::pair<QString, fit::Cut>> cuts;
    return cuts;
}

inline QImage grabScreen(const QVector<QRect>& varying)
{
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 800, 480).toImage().convertToFormat(
        QImage::Format_RGB32);
    QPainter p(&shot);
    for (const QRect& r : varying)
        p.fillRect(r, QColor(255, 0, 255));
    return shot;
}

inline bool shoot(const QString& outDir, const QString& name, const QVector<QRect>& varying = {})
{
    QApplication::setCursorFlashTime(0);  // a text cursor that blinks differs from grab to grab
    settle();
    // Repaints may still be on their way to the X server: the picture counts when two grabs
    // 50 ms apart agree outside the varying areas.
    QImage last = grabScreen(varying);
    QElapsedTimer t;
    t.start();
    for (;;) {
        settle(50);
        const QImage now = grabScreen(varying);
        if (now == last || t.elapsed() > 3000)
            break;
        last = now;
    }
    static std::set<std::pair<QString, QString>> seen;
    std::vector<fit::Cut> cuts = fit::widgetCuts();
    cuts.insert(cuts.end(), paintedCuts().begin(), paintedCuts().end());
    paintedCuts().clear();
    for (const fit::Cut& c : cuts)
        if (seen.insert({c.where, c.text}).second)
            runCuts().push_back({name, c});

    const bool masked = qEnvironmentVariableIntValue("KESTA_SHOTS_MASK") != 0;
    const QImage picture =
        masked ? last : QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 800, 480).toImage();
    const QString file = outDir + "/" + name + ".png";
    const bool ok = picture.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Writes the cut texts of the run to <output folder>/texts-cut-<program>.txt, one
// "shot<TAB>where<TAB>text<TAB>need" a line (newlines of a text as "\n"), and prints them.
inline bool finish(const QString& outDir)
{
    QFile f(outDir + "/texts-cut-" + QCoreApplication::applicationName() + ".txt");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    for (const auto& [shot, cut] : runCuts()) {
        QString text = cut.text;
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        const QString line = shot + '\t' + cut.where + '\t' + text + '\t' + cut.need;
        out << line << '\n';
        std::printf("text cut: %s\n", qPrintable(line));
    }
    return true;
}

}  // namespace shots
