// lensbench's camera and QC panels on the simulated instrument, in-process: the
// register editor, Save INI, Save Image with the on-screen keyboard, the intensity
// readout, a calibration step and the sweep from the window, and the QC run on a
// synthetic reference slide up to the settings kesta reads for its concentrations.
#include "AFThread.h"
#include "CalibratingThread.h"
#include "CellCounter.h"
#include "GrabThread.h"
#include "Install.h"
#include "LensModel.h"
#include "Peripherals.h"
#include "LensbenchDlg.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "QCMeasurer.h"
#include "Settings.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "UsbStick.h"
#include "VuziZera.h"
#include "ui_LensbenchDlg.h"
#include "power_cut.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Rendering and converting 5M frames under ThreadSanitizer is many times slower.
#ifdef __SANITIZE_THREAD__
constexpr int kWaitMs = 600000;
#else
constexpr int kWaitMs = 60000;
#endif

const QByteArray kMainIni = "[Serial Number]\n"
                            "Number=S\n"
                            "\n"
                            "; optical constants\n"
                            "[Volume Factor]\n"
                            "Factor=0.000495\n"
                            "\n"
                            "[Volume Offset]\n"
                            "Offset=1.000000\n"
                            "\n"
                            "[Lens Magnification]\n"
                            "Magnification=1.41\n"
                            "\n"
                            "[Pixel Size Offset]\n"
                            "Offset=1.000000\n"
                            "\n"
                            "[Liquid Lens Center Position]\n"
                            "Value=2000\n";

// The reference slide: background green 200, dark 15x15 marks.
cv::Mat referenceSlide()
{
    cv::Mat m(1944, 2592, CV_8UC3, cv::Scalar(200, 200, 200));
    for (const cv::Point c : {cv::Point(300, 500), cv::Point(1300, 500), cv::Point(1534, 500), cv::Point(800, 1200)})
        cv::rectangle(m, c - cv::Point(7, 7), c + cv::Point(7, 7), cv::Scalar(30, 30, 30), cv::FILLED);
    return m;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs `answer` on the next modal dialog that appears over the window (polled,
// bounded). The window itself is application-modal, so it is passed over.
void answerNextModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, deadline] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && !qobject_cast<LensbenchDlg*>(w)) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        } else if (deadline->elapsed() > kWaitMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// Notes the text of the next message box and presses its OK.
void answerNextWarning(QString& text)
{
    answerNextModal([&text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
}

// Whether two colours differ by at most tolerance in each component (the
// simulated sensor's frames pass through YUV).
bool near(QRgb shown, const QColor& want, int tolerance = 12)
{
    return std::abs(qRed(shown) - want.red()) <= tolerance && std::abs(qGreen(shown) - want.green()) <= tolerance &&
           std::abs(qBlue(shown) - want.blue()) <= tolerance;
}

QColor liveViewCentre(QWidget* window)
{
    return QColor(window->grab().toImage().pixel(320, 240));
}

// With the camera's frame lock held by another thread: the grab thread is sent
// for its next frame until it waits inside the camera for the lock (a pause
// then times out with its copy still under way), and its request stands again.
bool holdInsideTheCamera(GrabThread* grab)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        grab->grab(true);
        QThread::msleep(20);
        if (!grab->pause(20)) {
            grab->grab(true);
            return true;
        }
    }
    return false;
}

void clickButton(QWidget* w, const char* name)
{
    auto* b = w->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(b, name);
    b->click();
}

}  // namespace

class LensbenchPanelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<LensbenchDlg> dlg;

    QString rootPath(const QString& p) const { return root->path() + p; }
    Ui::LensbenchDlg* ui() const { return dlg->form(); }

    void makeWindow()
    {
        dlg = std::make_unique<LensbenchDlg>(nullptr);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    // The live view has handed out frames, so the camera has one to give.
    void waitForFrames()
    {
        const uint64_t start = sim::video().stats().framesDelivered;
        QTRY_VERIFY_WITH_TIMEOUT(sim::video().stats().framesDelivered >= start + 3, kWaitMs);
    }

    // QC on the reference slide: captured, two marks picked and measured.
    void measureTwoMarksOfTheReferenceSlide()
    {
        sim::video().setScene(referenceSlide());
        makeWindow();
        openQcAndCapture();
        pick(0, 300, 500);
        pick(1, 1300, 500);
        ui()->BUTTON_MEASURE->click();
    }
    void openQcAndCapture()
    {
        ui()->BUTTON_QC_MENU->click();
        QCOMPARE(dlg->currentPanel(), int(LensbenchDlg::PanelQc));
        QCOMPARE(dlg->currentMode(), 2);
        // The register editor reads the 5M exposure of the unstained file.
        QCOMPARE(ui()->LABEL_REG->text(), QString("Exposure=0x01F4"));
        waitForFrames();
        ui()->BUTTON_CAPTURE->click();
        QVERIFY(ui()->m_ImageFrame->isVisible());
        QVERIFY(ui()->BUTTON_LIVE->isEnabled());
        QVERIFY(!dlg->camera()->isOpen);
        // The window shows the captured frame itself, not the live view under it
        // (whose red navigator box runs through (50, 20)).
        const QImage shown = dlg->grab().toImage();
        int w = 0, h = 0, channels = 0;
        const unsigned char* captured = dlg->qcMeasurer()->imageData(QCMeasurer::ImageCaptured, w, h, channels);
        QVERIFY(captured && w == 2592 && channels == 3);
        for (const QPoint p : {QPoint(50, 20), QPoint(320, 240), QPoint(630, 470)}) {
            const unsigned char* px = captured + (static_cast<size_t>(p.y()) * w + p.x()) * 3;
            QCOMPARE(QColor(shown.pixel(p)), QColor(px[0], px[1], px[2]));
        }
    }

    // The camera panel over an empty field that the calibration steps can reach.
    void openCameraPanelOnGrey()
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160)));
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
    }

    // `act` writes `file` in one replace: a cut there leaves `before`, and the
    // restart's clean-up the work copy.
    void expectOneReplaceCutLeavesBefore(const QString& file, const QByteArray& before, const std::function<void()>& act)
    {
        int replaces = 0;
        const QString failure = ptest::cutAtEveryReplace(
            {file}, [&] { writeAll(file, before); }, act, [] { kio::removeWorkFiles(kplat::appDir()); },
            root->path(), &replaces);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(replaces, 1);
    }

    void pick(int point, int x, int y)
    {
        (point == 0 ? ui()->RADIOBUTTON_POINT1 : ui()->RADIOBUTTON_POINT2)->setChecked(true);
        emit ui()->m_ImageFrame->signalMouseDoubleClicked(x, y);
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        qputenv("KESTA_ROOT", root->path().toLocal8Bit());
        sim::install();
        sim::reset();
        sim::video().setFreeRunning(false);
        kplat::setSleepDivisor(100);
        QDir().mkpath(rootPath("/root/Kesta"));
        QDir().mkpath(rootPath("/dev/disk/by-uuid"));
        QDir().mkpath(rootPath("/mnt"));
        for (const char* f : {"Calibration_BFN.ini", "Calibration_CUS.ini"})
            QVERIFY(sim::writeCalibrationIni(rootPath("/root/Kesta/") + f));
        writeAll(rootPath("/root/Kesta/Kesta.ini"), kMainIni);
        QVERIFY(OV5642Camera::enableLiquidLens(static_cast<unsigned>(sim::lens().focalPosition())));
    }

    void cleanup()
    {
        dlg.reset();
        sim::reset();
        qunsetenv("KESTA_ROOT");
        root.reset();
    }

    // ------------------------------------------------------------ live view

    void liveViewPaintsOnlyFramesHandedOver()
    {
        const QColor scene(60, 120, 180);
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(scene.red(), scene.green(), scene.blue())));
        makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(near(liveViewCentre(dlg.get()).rgb(), scene), kWaitMs);

        // The grab thread is sent for the next frame and held inside the camera, as
        // in the middle of its copy: the buffer's bytes are not a frame handed over.
        GrabThread* grab = dlg->grabThread();
        QVERIFY(grab->pause(kWaitMs));
        std::unique_lock<std::mutex> held(dlg->camera()->frameMutex);
        QVERIFY(holdInsideTheCamera(grab));
        unsigned char* buffer = dlg->frameBuffer(1);
        for (size_t i = 0; i < 1280u * 960u * 3u; i += 3) {
            buffer[i] = 0;
            buffer[i + 1] = 255;
            buffer[i + 2] = 0;
        }
        // A paint of its own (as for a drag or a label) shows the last frame.
        const QColor shown = liveViewCentre(dlg.get());
        QVERIFY2(near(shown.rgb(), scene), qPrintable(shown.name()));
        held.unlock();

        // The hand-overs go on.
        const QColor next(180, 120, 60);
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(next.red(), next.green(), next.blue())));
        QTRY_VERIFY_WITH_TIMEOUT(near(liveViewCentre(dlg.get()).rgb(), next), kWaitMs);
    }

    void liveViewStopWaitsForTheCopyUnderWay()
    {
        makeWindow();
        waitForFrames();
        OV5642Camera* camera = dlg->camera();
        GrabThread* grab = dlg->grabThread();
        QVERIFY(grab->pause(kWaitMs));
        // Another thread holds the camera's frame lock for longer than any bound a
        // stop could wait, and notes whether the camera is still open when it lets go.
        std::atomic<bool> held{false}, stopping{false}, openAtRelease{false};
        std::thread holder([&] {
            std::lock_guard<std::mutex> lock(camera->frameMutex);
            held = true;
            for (int i = 0; i < kWaitMs && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::seconds(11));
            openAtRelease = camera->isOpen.load();
        });
        auto release = qScopeGuard([&] {
            stopping = true;
            holder.join();
        });
        QTRY_VERIFY(held);
        QVERIFY(holdInsideTheCamera(grab));
        stopping = true;
        dlg->stopCamera();
        QVERIFY(dlg->grabThread() == nullptr);
        QVERIFY(!camera->isOpen);
        release.dismiss();
        holder.join();
        QVERIFY2(openAtRelease, "the camera was closed under the grab thread's copy");
    }

    // ------------------------------------------------------------ register editor

    void registerEditorReadsStepsAndWrites()
    {
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Exposure=0x07D0"));
        ui()->RADIOBUTTON_LOW_REG->click();
        ui()->BUTTON_REG_MINUS10->click();
        // The exposure is read back after the write.
        QCOMPARE(ui()->LABEL_REG->text(), QString("Set Exposure=0x07C0\nGet Exposure=0x07C0"));
        unsigned short lo = 0;
        QVERIFY(dlg->camera()->get(0x3502, lo));
        QCOMPARE(int(lo), 0xC0);
        ui()->RADIOBUTTON_HIGH_REG->click();
        ui()->BUTTON_REG_PLUS10->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Set Exposure=0x17C0\nGet Exposure=0x17C0"));

        // The other pairs show the written value only.
        ui()->RADIOBUTTON_GAIN->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Gain=0x0000"));
        ui()->RADIOBUTTON_LOW_REG->click();
        ui()->BUTTON_REG_PLUS1->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Gain=0x0001"));
        ui()->RADIOBUTTON_BLUE->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Blue=0x0400"));
        ui()->BUTTON_REG_MINUS1->click();
        QCOMPARE(ui()->LABEL_REG->text(), QString("Blue=0x03FF"));
        unsigned short hi = 0;
        QVERIFY(dlg->camera()->get(0x3404, hi));
        QVERIFY(dlg->camera()->get(0x3405, lo));
        QCOMPARE(int(hi), 0x03);
        QCOMPARE(int(lo), 0xFF);
    }

    void saveIniWritesTheModesTenKeysAndTheSlideStep()
    {
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        ui()->RADIOBUTTON_NTB->click();
        QCOMPARE(dlg->currentMode(), 1);
        ui()->RADIOBUTTON_LOW_REG->click();
        ui()->BUTTON_REG_PLUS1->click();  // exposure 0x07D1 in the sensor
        ui()->RADIOBUTTON_EXPOSURE->click();
        const QString before = ui()->LABEL_REG->text();
        const QByteArray cus = readAll(rootPath("/root/Kesta/Calibration_CUS.ini"));
        // The ten registers and the step land together: a cut at any replace leaves
        // the file of before, never registers of two runs.
        const QString file = rootPath("/root/Kesta/Calibration_BFN.ini");
        expectOneReplaceCutLeavesBefore(file, readAll(file), [&] { ui()->BUTTON_SAVE_INI->click(); });
        ui()->BUTTON_SAVE_INI->click();
        QCOMPARE(ui()->LABEL_REG->text(), before);
        QCOMPARE(readAll(rootPath("/root/Kesta/Calibration_CUS.ini")), cus);

        const QString bfn = QString::fromLatin1(readAll(rootPath("/root/Kesta/Calibration_BFN.ini")));
        const int at = bfn.indexOf("[1280]\n");
        QVERIFY(at >= 0);
        const QString section = bfn.mid(at, bfn.indexOf("\n[", at + 1) - at);
        QCOMPARE(section, QString("[1280]\n0x3501=0x07\n0x3502=0xD1\n0x350A=0x00\n0x350B=0x00\n0x3400=0x04\n"
                                  "0x3401=0x00\n0x3402=0x04\n0x3403=0x00\n0x3404=0x04\n0x3405=0x00\n"));
        QVERIFY(bfn.endsWith("[SLIDE STEP]\nVALUE=108\n"));
        // The other modes' sections stay as they were.
        QVERIFY(bfn.startsWith("[VGA]\n0x3501=0x07\n0x3502=0xD0\n"));
    }

    void intensityIsShownInRedGreenBlueOrder()
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(60, 120, 180)));
        makeWindow();
        waitForFrames();
        // Fresh frames in the live view's buffer.
        QTest::qWait(300);
        ui()->BUTTON_INTENSITY->click();
        const QString text = ui()->LABEL_INTENSITY->text();
        const QRegularExpressionMatch m =
            QRegularExpression("^Intensity\\(R, G, B\\)\n([0-9.]+), ([0-9.]+), ([0-9.]+)$").match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY2(m.captured(1).toDouble() < m.captured(2).toDouble(), qPrintable(text));
        QVERIFY2(m.captured(2).toDouble() < m.captured(3).toDouble(), qPrintable(text));
        QVERIFY2(std::fabs(m.captured(2).toDouble() - 120) < 12, qPrintable(text));
    }

    // ------------------------------------------------------------ Save Image

    void saveImageNamesFilesAfterTheSerialAndCountsUp()
    {
        sim::usbStick().plug();
        makeWindow();
        waitForFrames();
        ui()->BUTTON_CAMERA_MENU->click();
        for (const char* expected : {"S__RAW.tif", "S_(1)_RAW.tif"}) {
            // The keyboard comes preset with "S_": accept it unchanged.
            answerNextModal([](QWidget* w) { clickButton(w, "BUTTON_KEY_ENTER"); });
            ui()->BUTTON_SAVE_IMAGE->click();
            QCOMPARE(ui()->LABEL_INTENSITY->text(), QString("Save image ok!"));
            QVERIFY2(QFile::exists(rootPath("/mnt/") + expected), expected);
        }
        QVERIFY2(!QFile::exists(rootPath("/root/Kesta/1280x960.tif")), "the local copy is removed");
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());

        const QString tiffdump = QStandardPaths::findExecutable("tiffdump");
        if (tiffdump.isEmpty())
            QSKIP("tiffdump is not installed");
        QProcess p;
        p.start(tiffdump, {rootPath("/mnt/S__RAW.tif")});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLatin1(p.readAllStandardOutput());
        QVERIFY2(out.contains("ImageWidth (256) SHORT (3) 1<1280>") || out.contains("ImageWidth (256) LONG (4) 1<1280>"),
                 qPrintable(out));
        for (const char* tag : {"33600", "33601", "33602", "33603"})
            QVERIFY2(out.contains(QString("%1 (0x").arg(tag)), tag);
        for (const char* tag : {"33604", "33605", "ImageDescription (270)"})
            QVERIFY2(!out.contains(QString(tag)), tag);
        QCOMPARE(out.count("Directory "), 1);
        QVERIFY2(out.contains(QRegularExpression("33601 \\(0x[0-9a-f]+\\) ASCII \\(2\\) [0-9]+<S(\\\\0)?>")),
                 qPrintable(out));
    }

    void saveImageWithoutAStickWritesNothing()
    {
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        QString boxText;
        answerNextWarning(boxText);
        ui()->BUTTON_SAVE_IMAGE->click();
        QCOMPARE(boxText, QString("Please insert usb drive."));
        QCOMPARE(ui()->LABEL_INTENSITY->text(), QString("Save image failed!\nusb no connect.."));
        QVERIFY(QDir(rootPath("/mnt")).entryList(QDir::Files).isEmpty());
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
    }

    // The stick pulled while the name is typed: the window's monitor unmounts it, and /mnt is
    // the instrument's own folder again. Nothing is written there, and the save says so.
    void saveImageWithTheStickPulledDuringTheNameWritesNothing()
    {
        sim::usbStick().plug();
        makeWindow();
        waitForFrames();
        ui()->BUTTON_CAMERA_MENU->click();
        const QString mnt = rootPath("/mnt");
        QString boxText;
        answerNextModal([&](QWidget* w) {
            sim::usbStick().pull();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(mnt).isDir() && !QFileInfo(mnt).isSymLink(), kWaitMs);
            clickButton(w, "BUTTON_KEY_ENTER");
            answerNextWarning(boxText);
        });
        ui()->BUTTON_SAVE_IMAGE->click();
        QCOMPARE(boxText, QString("Please insert usb drive."));
        QCOMPARE(ui()->LABEL_INTENSITY->text(), QString("Save image failed!\nusb no connect.."));
        QVERIFY2(QDir(mnt).entryList(QDir::Files).isEmpty(), qPrintable(QDir(mnt).entryList().join(" ")));
        QVERIFY(QDir(sim::usbStick().folder()).entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(rootPath("/root/Kesta")).entryList({"*.tif"}, QDir::Files).isEmpty());
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
    }

    // No frame handed over yet, or frames that fail the live view's sensor tests: nothing is
    // saved, and the label says why.
    void saveImageOfNoPictureSavesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("no frames") << "no-frames" << "Save image failed!\nNo camera frame.";
        QTest::newRow("green") << "green" << "Save image failed!\nAbnormal camera frame.";
        QTest::newRow("pink") << "pink" << "Save image failed!\nAbnormal camera frame.";
    }

    void saveImageOfNoPictureSavesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        sim::VideoFaults f;
        f.noFrames = fault == "no-frames";
        f.zeroFrames = fault == "green";
        f.ffFrames = fault == "pink";
        sim::video().setFaults(f);
        sim::usbStick().plug();
        makeWindow();
        if (fault != "no-frames")
            waitForFrames();
        ui()->BUTTON_CAMERA_MENU->click();
        answerNextModal([](QWidget* w) { clickButton(w, "BUTTON_KEY_ENTER"); });
        ui()->BUTTON_SAVE_IMAGE->click();
        QCOMPARE(ui()->LABEL_INTENSITY->text(), said);
        QVERIFY(QDir(rootPath("/mnt")).entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(rootPath("/root/Kesta")).entryList({"*.tif"}, QDir::Files).isEmpty());
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
    }

    // ------------------------------------------------------------ calibration and sweep

    // A stream that stops: the calibration step and the exposure curve end at their first
    // measurement, say so, and the window (EXIT too) comes back; nothing is kept.
    void runsWithoutFramesGiveTheWindowBack_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("ending");
        QTest::newRow("calibration step 1") << "BUTTON_CALIBRATION_STEP1" << "\nCalibration failed.";
        QTest::newRow("exposure curve") << "BUTTON_AUTO_SAVE" << "\nAuto Save failed";
    }

    void runsWithoutFramesGiveTheWindowBack()
    {
        QFETCH(QString, run);
        QFETCH(QString, ending);
        sim::VideoFaults f;
        f.noFrames = true;
        sim::video().setFaults(f);
        sim::usbStick().plug();
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        const QByteArray bfn = readAll(rootPath("/root/Kesta/Calibration_BFN.ini"));
        clickButton(dlg.get(), run.toLatin1());
        QVERIFY(!ui()->BUTTON_EXIT->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ui()->BUTTON_EXIT->isEnabled(), kWaitMs);
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
        const QString text = ui()->LABEL_INTENSITY->text();
        QVERIFY2(text.startsWith("No camera frame.") && text.endsWith(ending), qPrintable(text));
        QCOMPARE(readAll(rootPath("/root/Kesta/Calibration_BFN.ini")), bfn);
        QVERIFY(!QFile::exists(rootPath("/root/Green_mean_intensity_S25.csv")));
        QVERIFY(QDir(rootPath("/mnt")).entryList(QDir::Files).isEmpty());
    }

    void calibrationFromTheWindowReopensTheUncroppedView()
    {
#ifdef __SANITIZE_THREAD__
        // Step 1 measures after at most ten reads without a new frame; rendering
        // here is so slow that every read finds the frame from before the change.
        QSKIP("frames render slower than step 1's frame wait allows");
#endif
        openCameraPanelOnGrey();
        ui()->RADIOBUTTON_CROP->click();
        QCOMPARE(dlg->currentMode(), 1);
        ui()->BUTTON_CALIBRATION_STEP1->click();
        QVERIFY(!ui()->FRAME_CAMERA_PANEL->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(ui()->LABEL_INTENSITY->text(), QString("Calibration completed."), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->FRAME_CAMERA_PANEL->isEnabled(), kWaitMs);
        QVERIFY(dlg->camera()->isOpen);
        QCOMPARE(dlg->currentMode(), 1);
        // The reopened view is the whole sensor again: the window's width is the full 2592 columns.
        unsigned short x0 = 0, x1 = 0;
        QVERIFY(dlg->camera()->get(0x3804, x0));
        QVERIFY(dlg->camera()->get(0x3805, x1));
        QCOMPARE(int(x0) * 256 + int(x1), 2592);
    }

    // Step 1's twelve keys land together: a cut at any replace leaves the file of
    // before; lines the step does not write keep their bytes.
    void calibrationStepCutLeavesTheFileOfBefore()
    {
#ifdef __SANITIZE_THREAD__
        QSKIP("frames render slower than step 1's frame wait allows (as above)");
#endif
        openCameraPanelOnGrey();
        const QString file = rootPath("/root/Kesta/Calibration_BFN.ini");
        const QByteArray old = readAll(file) + "\n; factory run 7\n[SLIDE STEP]\nVALUE=108\n";
        const auto step = [&] {
            ui()->BUTTON_CALIBRATION_STEP1->click();
            QTRY_VERIFY_WITH_TIMEOUT(ui()->FRAME_CAMERA_PANEL->isEnabled(), kWaitMs);
        };
        expectOneReplaceCutLeavesBefore(file, old, step);
        writeAll(file, old);
        step();
        QCOMPARE(ui()->LABEL_INTENSITY->text(), QString("Calibration completed."));
        QVERIFY(readAll(file) != old);
        QVERIFY(readAll(file).endsWith("\n; factory run 7\n[SLIDE STEP]\nVALUE=108\n"));
    }

    void closingDuringACalibrationWaitsForIt()
    {
#ifdef __SANITIZE_THREAD__
        QSKIP("frames render slower than step 1's frame wait allows: the step writes nothing");
#endif
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160)));
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        const QByteArray before = readAll(rootPath("/root/Kesta/Calibration_BFN.ini"));
        ui()->BUTTON_CALIBRATION_STEP1->click();
        dlg.reset();  // the worker still has the camera
        // The step ran to its end: its exposure is in the file, which is whole.
        const QByteArray after = readAll(rootPath("/root/Kesta/Calibration_BFN.ini"));
        QVERIFY2(after != before, "the calibrated exposure is written");
        QCOMPARE(after.count("0x3501="), before.count("0x3501="));
        QCOMPARE(after.count('\n'), before.count('\n'));
        QCOMPARE(sim::video().stats().openFds, 0);
    }

    void closingDuringAnAutofocusSweepEndsItFirst()
    {
        makeWindow();
        ui()->BUTTON_LIQUID_LENS_MENU->click();
        ui()->BUTTON_AUTO_FOCUS->click();
        QPointer<AFThread> sweep = dlg->afThread();
        QVERIFY(sweep);
        std::atomic<bool> ended{false};
        connect(sweep.data(), &QThread::finished, sweep.data(), [&ended] { ended = true; }, Qt::DirectConnection);
        dlg.reset();  // the sweep still has the camera, the engine and the writer
        QVERIFY2(ended, "the sweep ended before the window freed what it uses");
        QVERIFY(sweep.isNull());
        QCOMPARE(sim::video().stats().openFds, 0);
    }

    // A worker reports its end just before its run() returns, and may still be running when
    // the completion slot comes. The slot opens the camera again only once the worker has
    // ended, however long that takes: each worker is held here, after its completion
    // signal, for longer than any bound a wait could have, and notes whether the window
    // opened the camera meanwhile.
    void completionOpensTheCameraOnlyAfterTheWorkerEnded_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<int>("grey");
        QTest::newRow("autofocus") << "autofocus" << 160;
        QTest::newRow("calibration") << "calibration" << 160;
        QTest::newRow("exposure curve") << "curve" << 100;
    }

    void completionOpensTheCameraOnlyAfterTheWorkerEnded()
    {
        QFETCH(QString, worker);
        QFETCH(int, grey);
#ifdef __SANITIZE_THREAD__
        if (worker == "calibration")
            QSKIP("frames render slower than step 1's frame wait allows");
#endif
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(grey, grey, grey)));
        makeWindow();
        std::atomic<bool> held{false}, released{false}, openedMeanwhile{false};
        auto hold = [&held, &released, &openedMeanwhile] {
            held = true;
            const int opens = sim::video().stats().setFormatCalls;
            std::this_thread::sleep_for(std::chrono::seconds(12));
            openedMeanwhile = sim::video().stats().setFormatCalls != opens;
            released = true;
        };
        QThread* thread = nullptr;
        if (worker == "autofocus") {
            ui()->BUTTON_LIQUID_LENS_MENU->click();
            ui()->BUTTON_AUTO_FOCUS->click();
            thread = dlg->afThread();
            QVERIFY(thread);
            connect(dlg->afThread(), &AFThread::completed, thread, hold, Qt::DirectConnection);
        } else if (worker == "calibration") {
            ui()->BUTTON_CAMERA_MENU->click();
            ui()->BUTTON_CALIBRATION_STEP1->click();
            thread = dlg->calibratingThread();
            QVERIFY(thread);
            connect(dlg->calibratingThread(), &CalibratingThread::completed, thread, hold, Qt::DirectConnection);
        } else {
            ui()->BUTTON_CAMERA_MENU->click();
            ui()->BUTTON_AUTO_SAVE->click();
            thread = dlg->autoSaveThread();
            QVERIFY(thread);
            connect(dlg->autoSaveThread(), &AutoSaveThread::completed, thread, hold, Qt::DirectConnection);
        }
        QTRY_VERIFY_WITH_TIMEOUT(held, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(released, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->FRAME_MENU_PANEL->isEnabled(), kWaitMs);
        QVERIFY2(!openedMeanwhile, "the camera was opened again while the worker still ran");
        QVERIFY(dlg->camera()->isOpen);
    }

    void sweepWithoutAStickKeepsTheCurve()
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(100, 100, 100)));
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        ui()->BUTTON_AUTO_SAVE->click();
        // The reopened camera's register read replaces "AutoSave completed." at once.
        QTRY_VERIFY_WITH_TIMEOUT(ui()->LABEL_INTENSITY->text().endsWith("\nusb no connect.."), kWaitMs);
        QCOMPARE(readAll(rootPath("/root/Green_mean_intensity_S25.csv")).count('\n'), 77);
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
        QVERIFY(dlg->camera()->isOpen);
    }

    void sweepWithAStickMovesTheCurve()
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(100, 100, 100)));
        sim::usbStick().plug();
        makeWindow();
        ui()->BUTTON_CAMERA_MENU->click();
        ui()->BUTTON_AUTO_SAVE->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui()->LABEL_INTENSITY->text().endsWith("\nAuto Save ok"), kWaitMs);
        QVERIFY(!QFile::exists(rootPath("/root/Green_mean_intensity_S25.csv")));
        const QStringList onStick = QDir(rootPath("/mnt")).entryList({"*.csv"}, QDir::Files);
        QCOMPARE(onStick.size(), 1);
        QCOMPARE(readAll(rootPath("/mnt/") + onStick[0]).count('\n'), 77);
    }

    // ------------------------------------------------------------ liquid lens

    void lensButtonsStepByTwentyFiveWithinTheRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<int>("expected");
        QTest::newRow("minus30") << 30 << false << 5;
        QTest::newRow("minus25") << 25 << false << 0;
        QTest::newRow("minus24stays") << 24 << false << 24;
        QTest::newRow("plus4019") << 4019 << true << 4044;
        QTest::newRow("plus4020stays") << 4020 << true << 4020;
    }

    void lensButtonsStepByTwentyFiveWithinTheRange()
    {
        QFETCH(int, start);
        QFETCH(bool, plus);
        QFETCH(int, expected);
        makeWindow();
        ui()->BUTTON_LIQUID_LENS_MENU->click();
        QVERIFY(OV5642Camera::setLiquidLensPosition(static_cast<unsigned>(start)));
        (plus ? ui()->BUTTON_LENS_PLUS : ui()->BUTTON_LENS_MINUS)->click();
        QCOMPARE(ui()->LABEL_LENS_MSG->text(), QString::number(expected));
        unsigned p = 0;
        QVERIFY(OV5642Camera::getLiquidLensPosition(p));
        QCOMPARE(int(p), expected);
    }

    // A lens that refuses its reads has no known position: the buttons send nothing (a step
    // from the 0 of a failed read would take the lens across its range) and say so.
    void lensButtonsOnAnUnreadableLensLeaveItAlone()
    {
        makeWindow();
        ui()->BUTTON_LIQUID_LENS_MENU->click();
        QVERIFY(OV5642Camera::setLiquidLensPosition(1500));
        sim::DeviceFaults f;
        f.nackRead = true;
        sim::lens().setFaults(f);
        const int commands = sim::lens().positionCommands();
        ui()->BUTTON_LENS_MINUS->click();
        ui()->BUTTON_LENS_PLUS->click();
        QCOMPARE(ui()->LABEL_LENS_MSG->text(), QString("?"));
        QCOMPARE(sim::lens().positionCommands(), commands);
        QCOMPARE(sim::lens().position(), 1500);
    }

    void autofocusWithSaveNeedsAStick()
    {
        makeWindow();
        ui()->BUTTON_LIQUID_LENS_MENU->click();
        QString boxText;
        answerNextWarning(boxText);
        ui()->BUTTON_AUTO_FOCUS_WITH_SAVE->click();
        QCOMPARE(boxText, QString("Please insert USB"));
        QVERIFY(dlg->camera()->isOpen);
        QVERIFY(ui()->FRAME_LIQUID_LENS_PANEL->isEnabled());
    }

    // ------------------------------------------------------------ slide and soak test

    void slidePositionStaysWithinZeroToSix()
    {
        makeWindow();
        QVERIFY(!ui()->BUTTON_SLIDE_MENU->isEnabled());
        QVERIFY(!ui()->BUTTON_TEST_MENU->isEnabled());
        ui()->BUTTON_SLIDE_IN->click();
        QCOMPARE(ui()->LABEL_LENS_MSG->text(), QString("Step=0\nStep size=108\n"));
        const size_t afterIn = sim::slide().commands().size();
        ui()->BUTTON_SLIDE_MOVE_OUT->click();  // at 0: nothing goes to the motor
        QCOMPARE(sim::slide().commands().size(), afterIn);
        for (int i = 0; i < 7; ++i)
            ui()->BUTTON_SLIDE_MOVE_IN->click();  // the seventh stays at 6
        QCOMPARE(sim::slide().commands().size(), afterIn + 6);
        QCOMPARE(ui()->LABEL_LENS_MSG->text(), QString("Step=6\nStep size=108\n"));
        const std::vector<uint8_t> move = sim::slide().commands().back();
        QCOMPARE(move, (std::vector<uint8_t>{0x02, 0x00, 0x00, 108}));
    }

    // The slide series waits for frames the sensor delivers after the ones before (a request
    // of a frame already converted hands it out again at once): two of them pass first.
    void slideSeriesLetsNewFramesPass()
    {
        makeWindow();
        waitForFrames();
        const uint64_t before = dlg->camera()->framesGrabbed.load();
        QVERIFY(QMetaObject::invokeMethod(dlg.get(), "on_BUTTON_SLIDE_AUTO_SAVE_clicked"));
        QVERIFY2(dlg->camera()->framesGrabbed.load() >= before + 2,
                 qPrintable(QString::number(dlg->camera()->framesGrabbed.load() - before)));
    }

    void soakTestNeedsAStick()
    {
        makeWindow();
        ui()->BUTTON_START->click();
        QCOMPARE(ui()->LABEL_MSG->text(), QString("no search usb"));
        QVERIFY(ui()->BUTTON_START->isEnabled());
        QVERIFY(!ui()->BUTTON_STOP->isEnabled());
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
    }

    void soakTestStepStoresAFrameNamedAfterTheMoment()
    {
        sim::usbStick().plug();
        makeWindow();
        ui()->BUTTON_START->click();
        QCOMPARE(ui()->LABEL_MSG->text(), QString("mounted usb"));
        QVERIFY(!ui()->FRAME_CAMERA_PANEL->isEnabled());
        QVERIFY(ui()->FRAME_TEST_PANEL->isEnabled());
        QVERIFY(ui()->BUTTON_STOP->isEnabled());
        waitForFrames();
        // The lens centre is 2000: from 2300 the next step goes back to 1700.
        QVERIFY(OV5642Camera::setLiquidLensPosition(2300));
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(QMetaObject::invokeMethod(dlg.get(), "TemperatureHumidityTest"));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(ui()->LABEL_MSG->text(), QString("1700"));
        const QStringList files = QDir(rootPath("/mnt")).entryList({"*.tif"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QRegularExpressionMatch m = QRegularExpression("^([0-9]+)_1700\\.tif$").match(files[0]);
        QVERIFY2(m.hasMatch(), qPrintable(files[0]));
        QVERIFY(m.captured(1).toLongLong() >= before && m.captured(1).toLongLong() <= after);
        ui()->BUTTON_STOP->click();
        QVERIFY(ui()->FRAME_CAMERA_PANEL->isEnabled());
        QVERIFY(dlg->camera()->isOpen);
    }

    // ------------------------------------------------------------ QC

    void qcRunWritesMagnificationAndVolumeFactor_data()
    {
        QTest::addColumn<int>("x2");
        QTest::addColumn<QString>("magnification");
        QTest::addColumn<QString>("volume");
        QTest::newRow("1000px") << 1300 << "1.40" << "0.000504";
        QTest::newRow("1234px") << 1534 << "1.44" << "0.000477";
    }

    void qcRunWritesMagnificationAndVolumeFactor()
    {
        QFETCH(int, x2);
        QFETCH(QString, magnification);
        QFETCH(QString, volume);
#ifdef __SANITIZE_THREAD__
        // A 5M frame takes seconds to render here: one row shows the paths.
        if (x2 != 1300)
            QSKIP("one QC run is enough under ThreadSanitizer");
#endif
        sim::video().setScene(referenceSlide());
        makeWindow();
        openQcAndCapture();
        QVERIFY(!ui()->BUTTON_MEASURE->isEnabled());
        pick(0, 305, 495);
        QCOMPARE(ui()->LABEL_POINT1_INFO->text(), QString("(300, 500)"));
        QVERIFY2(!ui()->BUTTON_MEASURE->isEnabled(), "one point is not enough");
        pick(1, x2 + 3, 510);
        QCOMPARE(ui()->LABEL_POINT2_INFO->text(), QString("(%1, 500)").arg(x2));
        QVERIFY(ui()->BUTTON_MEASURE->isEnabled());
        QVERIFY(!ui()->BUTTON_WRITE_FOR_QC->isEnabled());
        ui()->BUTTON_MEASURE->click();
        QVERIFY(ui()->BUTTON_WRITE_FOR_QC->isEnabled());
        const QStringList log = ui()->EDIT_QC_LOG->toPlainText().split('\n');
        QCOMPARE(log, QStringList({"Point1 = (300, 500)", QString("Point2 = (%1, 500)").arg(x2),
                                   "Lens magnification = " + magnification, "Volume factor = " + volume}));

        // Both constants land together: a cut leaves the two of before.
        expectOneReplaceCutLeavesBefore(rootPath("/root/Kesta/Kesta.ini"), kMainIni,
                                        [&] { ui()->BUTTON_WRITE_FOR_QC->click(); });
        ui()->BUTTON_WRITE_FOR_QC->click();
        ui()->BUTTON_WRITE_FOR_QC->click();  // a second write gives the same file
        QByteArray expected = kMainIni;
        expected.replace("Factor=0.000495", "Factor=" + volume.toLatin1());
        expected.replace("Magnification=1.41", "Magnification=" + magnification.toLatin1());
        QCOMPARE(readAll(rootPath("/root/Kesta/Kesta.ini")), expected);

        // kesta reads the two keys at start-up (its settings table and factor check)
        // and counts with them.
        assignGlobalPaths();  // kesta's start-up: its files under this root
        bool valid = false;
        const float factor = ksettings::parseFactor(ksettings::read(ksettings::kVolumeFactor), valid);
        QVERIFY(valid);
        const float mag = ksettings::parseFactor(ksettings::read(ksettings::kLensMagnification), valid);
        QVERIFY(valid);
        QCOMPARE(QString::asprintf("%.6f", double(factor)), volume);
        QCOMPARE(QString::asprintf("%.2f", double(mag)), magnification);
        Corvane::CellCounter engine(3, 1944, 2592, factor, mag, 1.40f);
        float mantissa = 0;
        int exponent = 0;
        engine.getConcentration(1000, 1.0f, mantissa, exponent);
        const double concentration = mantissa * std::pow(10.0, exponent);
        const double expectedConcentration = 1000.0 / volume.toDouble() * 1.12;
        QVERIFY2(std::fabs(concentration - expectedConcentration) / expectedConcentration < 0.01,
                 qPrintable(QString("%1 vs %2").arg(concentration).arg(expectedConcentration)));

        // Leaving QC brings back the 1280 view with the stained file.
        ui()->BUTTON_MENU->click();
        QCOMPARE(dlg->currentMode(), 1);
        QVERIFY(dlg->camera()->isOpen);
        QCOMPARE(ui()->LABEL_REG->text(), QString("Exposure=0x07D0"));
        QVERIFY(dlg->qcMeasurer() == nullptr);
    }

    // A Write that does not happen (a full or read-only disk; the writer's seam refuses it):
    // the QC log says so, the file stays as it was, and nothing goes to the error log.
    void qcWriteThatCannotWriteSaysSo()
    {
        measureTwoMarksOfTheReferenceSlide();
        {
            ptest::PowerCut cut(1);
            ui()->BUTTON_WRITE_FOR_QC->click();
        }
        QCOMPARE(ui()->EDIT_QC_LOG->toPlainText().split('\n').last(), QString("Write failed: Kesta.ini was not written."));
        QCOMPARE(readAll(rootPath("/root/Kesta/Kesta.ini")), kMainIni);
        QVERIFY(!QFile::exists(rootPath("/root/errlog")));
        QVERIFY(ui()->BUTTON_WRITE_FOR_QC->isEnabled());
    }

    // Capture pressed as soon as QC has opened the camera anew: the frame measured is one the
    // sensor delivered, not the empty slot (all green) of a stream with no frame yet.
    void qcCaptureRightAfterTheCameraReopensTakesASensorFrame()
    {
        sim::video().setScene(referenceSlide());
        makeWindow();
        ui()->BUTTON_QC_MENU->click();
        ui()->BUTTON_CAPTURE->click();
        int w = 0, h = 0, channels = 0;
        const unsigned char* captured = dlg->qcMeasurer()->imageData(QCMeasurer::ImageCaptured, w, h, channels);
        QVERIFY(captured && w == 2592 && h == 1944 && channels == 3);
        const unsigned char* background = captured + (static_cast<size_t>(100) * w + 100) * 3;
        QVERIFY2(near(qRgb(background[0], background[1], background[2]), QColor(200, 200, 200), 30),
                 qPrintable(QString("%1 %2 %3").arg(background[0]).arg(background[1]).arg(background[2])));
    }

    void qcRefusesTwoPicksOnOneMarkAndStaleResults()
    {
        measureTwoMarksOfTheReferenceSlide();
        QVERIFY(ui()->BUTTON_WRITE_FOR_QC->isEnabled());

        // Point 2 moved to a place without a mark: "N/A", nothing to measure or write.
        pick(1, 2000, 1700);
        QCOMPARE(ui()->LABEL_POINT2_INFO->text(), QString("N/A"));
        QVERIFY(!ui()->BUTTON_MEASURE->isEnabled());
        QVERIFY(!ui()->BUTTON_WRITE_FOR_QC->isEnabled());

        // Both picks on one mark: refused, no value written.
        pick(1, 305, 505);
        QVERIFY(ui()->BUTTON_MEASURE->isEnabled());
        ui()->EDIT_QC_LOG->clear();
        ui()->BUTTON_MEASURE->click();
        QCOMPARE(ui()->EDIT_QC_LOG->toPlainText(), QString("Measure failed: pick two different marks."));
        QVERIFY(!ui()->BUTTON_WRITE_FOR_QC->isEnabled());
        // The slot itself refuses the stale result too (a click on the disabled
        // button would not reach it).
        QVERIFY(QMetaObject::invokeMethod(dlg.get(), "on_BUTTON_WRITE_FOR_QC_clicked"));
        QCOMPARE(readAll(rootPath("/root/Kesta/Kesta.ini")), kMainIni);

        // Live again: the camera streams, the still image is hidden.
        ui()->BUTTON_LIVE->click();
        QVERIFY(dlg->camera()->isOpen);
        QVERIFY(!ui()->m_ImageFrame->isVisible());
        QVERIFY(ui()->BUTTON_CAPTURE->isEnabled());
    }
};

QTEST_MAIN(LensbenchPanelsTest)
#include "test_lensbench_panels.moc"
