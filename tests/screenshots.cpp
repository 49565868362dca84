// Shows the splash, the shutting-down page, the home screen's pictures in
// their three button states and a few popups, and saves what the screen shows.
// Run under Xvfb by scripts/screenshots.sh: kesta_screenshots <output folder>
#include "ExitStatus.h"
#include "InitDlg.h"
#include "MessageDlg.h"
#include "Pictures.h"

#include "screenshot_shoot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString outDir;

using shots::settle;

bool shoot(const QString& name)
{
    return shots::shoot(outDir, name);
}

QString sheet(const QString& base)
{
    return QStringLiteral("QPushButton {border-image: url(:/home/UI/Home/%1 1.png);}\n"
                          "QPushButton:pressed {border-image: url(:/home/UI/Home/%1 2.png);}\n"
                          "QPushButton:disabled {border-image: url(:/home/UI/Home/%1 3.png);}")
        .arg(base);
}

// The home screen's pictures at their places, one button pressed and one disabled.
class HomePreview : public QWidget {
public:
    HomePreview()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 800, 480);
        struct B { const char* picture; QRect r; };
        const B buttons[] = {{"power", {2, 0, 93, 95}},       {"count", {2, 97, 197, 374}},
                             {"review", {200, 97, 199, 374}}, {"protocol", {400, 97, 199, 374}},
                             {"settings", {600, 97, 198, 374}}};
        for (const B& b : buttons) {
            auto* w = new QPushButton(this);
            w->setGeometry(b.r);
            w->setFocusPolicy(Qt::NoFocus);
            w->setStyleSheet(sheet(b.picture));
            all.push_back(w);
        }
    }
    void setStates(bool pressedAndDisabled)
    {
        for (auto* b : all) {
            b->setDown(false);
            b->setEnabled(true);
        }
        if (pressedAndDisabled) {
            all[2]->setDown(true);
            all[3]->setEnabled(false);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(rect(), QPixmap(":/home/UI/Home/back.png"));
    }

private:
    std::vector<QPushButton*> all;
};

}  // namespace

int main(int argc, char** argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesta_screenshots <output folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // The splash and the shutting-down page write the display driver's
    // parameter file: keep them in a scratch root, away from this machine's /sys.
    QTemporaryDir scratchRoot;
    if (!scratchRoot.isValid()) {
        std::fprintf(stderr, "kesta_screenshots: no scratch folder\n");
        return 1;
    }
    qputenv("KESTA_ROOT", scratchRoot.path().toLocal8Bit());
    // The shutting-down page must not end this program.
    kapp::setExitHandler([](int) {});
    kpics::initKestaPictures();
    bool ok = true;

    {
        InitDlg splash(INIT_SPLASH, nullptr);
        splash.move(0, 0);
        splash.show();
        ok &= shoot("splash");
    }
    {
        InitDlg down(INIT_POWER_OFF, nullptr);
        down.move(0, 0);
        down.show();
        ok &= shoot("shutting_down");
    }

    HomePreview home;
    home.show();
    ok &= shoot("home");
    home.setStates(true);
    ok &= shoot("home_states");  // PREVIOUS COUNTS pressed, PROTOCOL disabled
    home.setStates(false);

    for (int type : {26, 30, 31, 9, 11, 15, 16, 4, 29}) {
        MessageDlg popup(nullptr);
        popup.setMsgType(type);
        popup.show();
        ok &= shoot(QString("popup_%1").arg(type, 2, 10, QChar('0')));
    }
    {
        MessageDlg popup(nullptr);
        popup.setMsgType(8);
        popup.show();
        settle();
        if (auto* b = popup.findChild<QPushButton*>("BUTTON_OK"))
            b->setDown(true);
        ok &= shoot("popup_08_ok_pressed");
    }
    {
        MessageExDlg popup(nullptr);
        popup.setMsgType(21);
        popup.show();
        ok &= shoot("popup_21");
    }
    ok &= shots::finish(outDir);
    return ok ? 0 : 1;
}
