// lensbench's widgets on the offscreen platform: the on-screen keyboard, the
// zoomable image frame with its navigator, and the main window on the simulated
// instrument (live view, navigator, panels, EXIT).
#include "CellCounter.h"
#include "GrabThread.h"
#include "ExitStatus.h"
#include "ImageFrame.h"
#include "Install.h"
#include "KeyboardDlg.h"
#include "LensbenchDlg.h"
#include "NavigationWidget.h"
#include "OV5642Camera.h"
#include "SimVideo.h"
#include "Sleep.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <vector>

namespace
{

void wheel(QWidget *w, int delta)
{
    QWheelEvent e(QPointF(10, 10), QPointF(w->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void mouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

QPushButton *key(QWidget *dlg, const char *name)
{
    auto *b = dlg->findChild<QPushButton *>(QString::fromLatin1(name));
    if (!b)
        qFatal("no %s", name);
    return b;
}

QString editText(QWidget *dlg) { return dlg->findChild<QLineEdit *>("EDIT_TEXT")->text(); }

} // namespace

class LensbenchGuiTest : public QObject
{
    Q_OBJECT

  private slots:
    void keyboardTypesThroughTheLineEdit();
    void keyboardIgnoresEscapeAndAcceptsKeypadEnter();
    void keyboardDateTimeKeepsTheLengthLimitAndDragStopsAtTheEdge();
    void imageFrameZoomSteps();
    void imageFrameDragAndNavigator();
    void imageFramePaintsTheImageItHolds();
    void imageFrameDoubleClickMapsToImagePixels_data();
    void imageFrameDoubleClickMapsToImagePixels();
    void windowStartsInModeOneAndExitsWithFour();
};

void LensbenchGuiTest::keyboardTypesThroughTheLineEdit()
{
    KeyboardDlg k;
    key(&k, "BUTTON_KEY_DEL")->click(); // DEL on an empty line changes nothing
    QCOMPARE(editText(&k), QString());
    key(&k, "BUTTON_KEY_Q")->click();
    key(&k, "BUTTON_KEY_SHIFT_L")->click();
    key(&k, "BUTTON_KEY_Q")->click();
    QCOMPARE(editText(&k), QString("qQ"));
    // Shift stays on: capitals, "." on the comma key, the underscore key in place of minus.
    QVERIFY(k.shiftOn());
    QVERIFY(key(&k, "BUTTON_KEY_SHIFT_R")->isChecked());
    QCOMPARE(key(&k, "BUTTON_KEY_COMMA")->text(), QString("."));
    QVERIFY(key(&k, "BUTTON_KEY_BAR")->isHidden());
    QVERIFY(!key(&k, "BUTTON_KEY_UNDERBAR")->isHidden());
    key(&k, "BUTTON_KEY_W")->click();
    key(&k, "BUTTON_KEY_COMMA")->click();
    key(&k, "BUTTON_KEY_UNDERBAR")->click();
    key(&k, "BUTTON_KEY_SHIFT_R")->click();
    key(&k, "BUTTON_KEY_COMMA")->click();
    key(&k, "BUTTON_KEY_BAR")->click();
    key(&k, "BUTTON_KEY_7")->click();
    key(&k, "BUTTON_KEY_SPACE")->click();
    QCOMPARE(editText(&k), QString("qQW._,-7 "));
    key(&k, "BUTTON_KEY_DEL")->click();
    QCOMPARE(editText(&k), QString("qQW._,-7"));
    QCOMPARE(key(&k, "BUTTON_KEY_DEL")->autoRepeatInterval(), 300);
    // A picture of the keyboard (shift on) for looking at.
    QDir().mkpath(QStringLiteral(KESTA_BINARY_DIR "/screenshots"));
    k.grab().save(QStringLiteral(KESTA_BINARY_DIR "/screenshots/lensbench-keyboard.png"));
    QVERIFY(key(&k, "BUTTON_KEY_A")->focusPolicy() == Qt::NoFocus);
}

void LensbenchGuiTest::keyboardIgnoresEscapeAndAcceptsKeypadEnter()
{
    KeyboardDlg k;
    QString seen;
    bool openAfterEscape = false;
    QTimer::singleShot(50, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QTest::keyClick(modal, Qt::Key_Escape);
        QApplication::processEvents();
        openAfterEscape = modal->isVisible();
        QTest::keyClick(modal, Qt::Key_Return); // the main Return key means nothing either
        QTest::keyClick(modal, Qt::Key_Enter, Qt::KeypadModifier);
    });
    k.setText(QStringLiteral("abc"));
    QCOMPARE(k.exec(), int(QDialog::Accepted));
    QVERIFY(openAfterEscape);
    QCOMPARE(k.text(), QString("abc"));

    KeyboardDlg k2;
    QTimer::singleShot(50, [&] { key(QApplication::activeModalWidget(), "BUTTON_EXIT")->click(); });
    QCOMPARE(k2.exec(), int(QDialog::Rejected));
}

void LensbenchGuiTest::keyboardDateTimeKeepsTheLengthLimitAndDragStopsAtTheEdge()
{
    KeyboardDlg k;
    k.setDateTimeConvertFormatOn(true);
    k.setText(QString());
    key(&k, "BUTTON_ADD_DATETIME")->click();
    QVERIFY2(QRegularExpression("^\\d{8}_\\d{6}$").match(k.text()).hasMatch(), qPrintable(k.text()));
    k.setText(QString(250, QLatin1Char('x')));
    key(&k, "BUTTON_ADD_DATETIME")->click();
    QCOMPARE(k.text().size(), 256);

    k.show();
    const QPoint before = k.pos();
    drag(&k, QPoint(100, 10), QPoint(-2000, -2000)); // far beyond the top-left corner
    QCOMPARE(k.pos(), QPoint(0, 0));
    drag(&k, QPoint(100, 100), QPoint(-2000, -2000)); // below the drag strip: no move
    QCOMPARE(k.pos(), QPoint(0, 0));
    Q_UNUSED(before);
}

namespace
{

std::vector<unsigned char> testImage(int w, int h)
{
    std::vector<unsigned char> img(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<unsigned char>(i % 251);
    return img;
}

// Pixel (x, y) of a packed RGB image w pixels wide.
QRgb rgbAt(const unsigned char *img, int w, int x, int y)
{
    const unsigned char *p = img + (static_cast<size_t>(y) * w + x) * 3;
    return qRgb(p[0], p[1], p[2]);
}

// Points of the frame clear of the navigator's lines.
const QPoint kProbes[] = {QPoint(150, 100), QPoint(320, 240), QPoint(601, 453)};

// Whether what the frame paints at the probes is the image at the frame's offset
// and an integer zoom (a mismatch is printed).
bool showsImage(ImageFrame &frame, const unsigned char *img, int w, int zoom)
{
    const QImage shown = frame.grab().toImage();
    const QPoint o = frame.offset();
    for (const QPoint p : kProbes) {
        const QRgb want = rgbAt(img, w, o.x() + p.x() / zoom, o.y() + p.y() / zoom);
        if (shown.pixel(p) != want) {
            qWarning("at (%d, %d): %08x, not %08x", p.x(), p.y(), shown.pixel(p), want);
            return false;
        }
    }
    return true;
}

struct Framed {
    ImageFrame frame;
    std::vector<unsigned char> img = testImage(2592, 1944);
    Framed()
    {
        frame.resize(640, 480);
        frame.setSignalMouseDoubleClickedEvent(true);
        frame.slotSetImageData(img.data(), 2592, 1944, 24);
    }
};

} // namespace

void LensbenchGuiTest::imageFrameZoomSteps()
{
    Framed f;
    QCOMPARE(f.frame.scale(), 1.0);
    QVERIFY(f.frame.navigationVisible());
    const double down[] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.3, 0.3};
    for (double expected : down) {
        wheel(&f.frame, -120);
        QVERIFY2(qAbs(f.frame.scale() - expected) < 1e-5, qPrintable(QString::number(f.frame.scale())));
    }
    QCOMPARE(f.frame.pixmap().width(), 777); // 2592 x 0.3, truncated
    wheel(&f.frame, 0); // no delta: nothing
    QVERIFY(qAbs(f.frame.scale() - 0.3) < 1e-5);
    for (int i = 0; i < 7; ++i)
        wheel(&f.frame, 120);
    QVERIFY(qAbs(f.frame.scale() - 1.0) < 1e-5);
    wheel(&f.frame, 120);
    QCOMPARE(f.frame.scale(), 2.0);
    wheel(&f.frame, 120);
    QCOMPARE(f.frame.scale(), 3.0);
    QCOMPARE(f.frame.pixmap().width(), 2592); // full size again above 1.0
    wheel(&f.frame, -120);
    QCOMPARE(f.frame.scale(), 2.0);
    wheel(&f.frame, -120);
    wheel(&f.frame, -120);
    QVERIFY(qAbs(f.frame.scale() - 0.9) < 1e-5);

    // A new image of the same size keeps the scale; one of another size resets it.
    f.frame.slotSetImageData(f.img.data(), 2592, 1944, 24);
    QVERIFY(qAbs(f.frame.scale() - 0.9) < 1e-5);
    f.frame.slotSetImageData(f.img.data(), 1280, 960, 24);
    QCOMPARE(f.frame.scale(), 1.0);
    QCOMPARE(f.frame.offset(), QPoint(0, 0));
}

void LensbenchGuiTest::imageFrameDragAndNavigator()
{
    Framed f;
    QCOMPARE(f.frame.navigator()->navigationRect(), QRect(0, 0, 25, 17));
    drag(&f.frame, QPoint(400, 300), QPoint(100, 100));
    QCOMPARE(f.frame.offset(), QPoint(300, 200));
    QCOMPARE(f.frame.navigator()->navigationRect().topLeft(), QPoint(300 * 100 / 2592, 200 * 68 / 1944));
    // Beyond the right and bottom edges: the largest offset; beyond the left: 0.
    drag(&f.frame, QPoint(600, 450), QPoint(-5000, -5000));
    QCOMPARE(f.frame.offset(), QPoint(2592 - 640, 1944 - 480));
    drag(&f.frame, QPoint(10, 10), QPoint(5000, 5000));
    QCOMPARE(f.frame.offset(), QPoint(0, 0));

    // An image smaller than the frame: no navigator, no pan.
    std::vector<unsigned char> small = testImage(320, 240);
    f.frame.slotSetImageData(small.data(), 320, 240, 24);
    QCOMPARE(f.frame.pixmap().size(), QSize(320, 240)); // drawn at the new size, not the last one
    QVERIFY(!f.frame.navigationVisible());
    drag(&f.frame, QPoint(200, 200), QPoint(10, 10));
    QCOMPARE(f.frame.offset(), QPoint(0, 0));
    // 8-bit grey images are shown too.
    std::vector<unsigned char> grey(1000 * 800, 77);
    f.frame.slotSetImageData(grey.data(), 1000, 800, 8);
    QCOMPARE(f.frame.pixmap().size(), QSize(1000, 800));
    QCOMPARE(f.frame.pixmap().toImage().pixel(5, 5), qRgb(77, 77, 77));
}

void LensbenchGuiTest::imageFramePaintsTheImageItHolds()
{
    // What the frame itself paints: its pixels must be those of the image, at the
    // offset and scale it reports.
    Framed f;
    // The first image of all.
    QVERIFY(showsImage(f.frame, f.img.data(), 2592, 1));
    // The picture follows the mouse by its movement.
    drag(&f.frame, QPoint(400, 300), QPoint(300, 250));
    QCOMPARE(f.frame.offset(), QPoint(100, 50));
    QVERIFY(showsImage(f.frame, f.img.data(), 2592, 1));
    wheel(&f.frame, 120);
    QCOMPARE(f.frame.scale(), 2.0);
    QVERIFY(showsImage(f.frame, f.img.data(), 2592, 2));
    wheel(&f.frame, -120);

    // A smaller image after a larger one, and a larger one again.
    std::vector<unsigned char> small = testImage(1000, 700);
    for (unsigned char &b : small)
        b = static_cast<unsigned char>(255 - b);
    f.frame.slotSetImageData(small.data(), 1000, 700, 24);
    QVERIFY(showsImage(f.frame, small.data(), 1000, 1));
    drag(&f.frame, QPoint(400, 300), QPoint(100, 100));
    QCOMPARE(f.frame.offset(), QPoint(300, 200));
    QVERIFY(showsImage(f.frame, small.data(), 1000, 1));
    f.frame.slotSetImageData(f.img.data(), 2592, 1944, 24);
    QVERIFY(showsImage(f.frame, f.img.data(), 2592, 1));
}

void LensbenchGuiTest::imageFrameDoubleClickMapsToImagePixels_data()
{
    QTest::addColumn<int>("wheelSteps"); // + up, - down
    QTest::addColumn<QPoint>("expected");
    // Offset (300, 200) after the zoom, click at frame position (100, 50).
    QTest::newRow("scale 1.0") << 0 << QPoint(400, 250);
    QTest::newRow("scale 2.0") << 1 << QPoint(350, 225);
    QTest::newRow("scale 4.0") << 3 << QPoint(325, 212);
    QTest::newRow("scale 0.5") << -5 << QPoint(800, 500);
}

void LensbenchGuiTest::imageFrameDoubleClickMapsToImagePixels()
{
    QFETCH(int, wheelSteps);
    QFETCH(QPoint, expected);
    Framed f;
    for (int i = 0; i < qAbs(wheelSteps); ++i)
        wheel(&f.frame, wheelSteps > 0 ? 120 : -120);
    drag(&f.frame, QPoint(400, 300), QPoint(100, 100));
    QCOMPARE(f.frame.offset(), QPoint(300, 200));
    QPoint reported(-1, -1);
    connect(&f.frame, &ImageFrame::signalMouseDoubleClicked, [&](int x, int y) { reported = QPoint(x, y); });
    mouse(&f.frame, QEvent::MouseButtonDblClick, QPoint(100, 50));
    QCOMPARE(reported, expected);
    f.frame.setSignalMouseDoubleClickedEvent(false);
    reported = QPoint(-1, -1);
    mouse(&f.frame, QEvent::MouseButtonDblClick, QPoint(100, 50));
    QCOMPARE(reported, QPoint(-1, -1));
}

void LensbenchGuiTest::windowStartsInModeOneAndExitsWithFour()
{
    QTemporaryDir root;
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    sim::install();
    sim::reset();
    sim::video().setFreeRunning(false);
    kplat::setSleepDivisor(100);
    QDir().mkpath(root.path() + "/root/Kesta");
    QDir().mkpath(root.path() + "/mnt");
    QVERIFY(sim::writeCalibrationIni(root.path() + "/root/Kesta/Calibration_CUS.ini"));
    {
        QFile ini(root.path() + "/root/Kesta/Kesta.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Volume Factor]\nFactor=0.000495\n\n[Lens Magnification]\nMagnification=1.40\n\n"
                  "[Liquid Lens Center Position]\nValue=1500\n");
    }
    int status = -1;
    kapp::setExitHandler([&](int s) { status = s; });
    {
        LensbenchDlg w(nullptr);
        w.show();
        QCOMPARE(w.currentMode(), 1);
        QVERIFY(w.camera()->isOpen);
        QCOMPARE(w.camera()->width, 1280);
        QCOMPARE(w.findChild<QLabel *>("LABEL_LENS_CENTER_POSITION")->text(), QString("1500"));
        QRect nav;
        w.SetNavigatorRect(nav);
        QCOMPARE(nav, QRect(0, 0, 25, 17));
        QVERIFY(!key(&w, "BUTTON_SLIDE_MENU")->isEnabled());
        QVERIFY(!key(&w, "BUTTON_TEST_MENU")->isEnabled());
        QVERIFY(w.findChild<QFrame *>("FRAME_MENU_PANEL")->isVisible());
        QVERIFY(w.findChild<ImageFrame *>("m_ImageFrame")->isHidden());
        // The live view hands frames over.
        QVERIFY(w.grabThread() && w.grabThread()->isRunning());

        // The engine works with the instrument's constants.
        Corvane::CellCounter reference(3, 1944, 2592, 0.000495f, 1.40f, 1.40f);
        float m1 = 0, m2 = 0;
        int e1 = 0, e2 = 0;
        w.engine()->getConcentration(100, 1.f, m1, e1);
        reference.getConcentration(100, 1.f, m2, e2);
        QCOMPARE(m1, m2);
        QCOMPARE(e1, e2);

        // Dragging in mode 1 stops at 1280 - 640 and 0.
        drag(&w, QPoint(600, 400), QPoint(1, 1));
        QCOMPARE(w.viewOffset(), QPoint(599, 399));
        drag(&w, QPoint(600, 400), QPoint(1, 1));
        QCOMPARE(w.viewOffset(), QPoint(640, 480));
        w.SetNavigatorRect(nav);
        QCOMPARE(nav, QRect(640 * 50 / 1280, 480 * 34 / 960, 25, 17));

        // Panels: Camera, then Menu back; the camera is not touched.
        key(&w, "BUTTON_CAMERA_MENU")->click();
        QCOMPARE(w.currentPanel(), 1);
        QVERIFY(w.findChild<QFrame *>("FRAME_CAMERA_PANEL")->isVisible());
        QVERIFY(!w.findChild<QFrame *>("FRAME_MENU_PANEL")->isVisible());
        key(&w, "BUTTON_MENU")->click();
        QCOMPARE(w.currentPanel(), 0);
        QCOMPARE(w.previousPanel(), 1);
        QVERIFY(w.camera()->isOpen);

        // Escape from a USB keyboard leaves the window as it is.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(w.isVisible());

        // While a worker owns the camera EXIT is off.
        w.SetUIControlState(false);
        QVERIFY(!key(&w, "BUTTON_EXIT")->isEnabled());
        QVERIFY(!key(&w, "BUTTON_MENU")->isEnabled());
        w.SetUIControlState(true);
        QVERIFY(key(&w, "BUTTON_EXIT")->isEnabled());

        key(&w, "BUTTON_EXIT")->click();
        QCOMPARE(status, 4);
        QVERIFY(w.camera() == nullptr);
        QVERIFY(w.grabThread() == nullptr);
    }
    kapp::setExitHandler(nullptr);
    sim::reset();
    qunsetenv("KESTA_ROOT");
}

QTEST_MAIN(LensbenchGuiTest)
#include "test_lensbench_gui.moc"
