// The picture popups and the splash / shutting-down page.
#include "EscapeGuard.h"
#include "ExitStatus.h"
#include "InitDlg.h"
#include "MessageDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QShortcut>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Resource folder of the button pictures; sheetFor puts it in front of both file names.
const char* const kButtonDir = ":/message/buttons/UI/message/button/";
// Picture of message type 7, expected wherever a table row leaves its picture empty.
const char* const kLoaded = ":/message/protocol/UI/message/protocol/popup_protocol_loaded.png";
// An absolute instrument path; displayFile() appends it to the temporary root, so the machine's
// own file is not touched.
const char* const kDisplayFile = "/sys/module/disp/parameters/disp_layer_protect";

// Both sides of a comparison go through here: QImage equality also depends on the pixel format,
// and a grabbed widget and a loaded PNG may differ in it.
QImage region(const QImage& img, const QRect& r)
{
    return img.copy(r).convertToFormat(QImage::Format_RGB32);
}

// The dialog as drawn on screen.
QImage rendered(QWidget& w)
{
    return w.grab().toImage();
}

// Builds the exact style sheet text a button must carry. %1 is the folder and is used twice:
// sheetFor("close_on.png", "close_off.png") gives the first picture for the normal look and the
// second for the pressed one. Line breaks count, since the texts are compared as a whole.
QString sheetFor(const QString& normal, const QString& pressed)
{
    return QStringLiteral("QPushButton {\nborder-image: url(%1%2);\n}\nQPushButton:pressed {\nborder-image: url(%1%3);\n}")
        .arg(QLatin1String(kButtonDir), normal, pressed);
}

// Clicks `button` of whatever modal popup is up once its loop runs.
void answerWith(const char* button)
{
    // A zero timer fires once an event loop runs, which is inside the exec() that the caller
    // enters next. The lambda keeps just the pointer, so the caller's string has to live until
    // exec() returns.
    QTimer::singleShot(0, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        auto* b = modal->findChild<QPushButton*>(QLatin1String(button));
        QVERIFY(b);
        QVERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
    });
}

// The marker text separates an absent file from an empty one, which readAll alone would not.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and calls
// each test once per row of the _data slot of the same name. The tests share one temporary root,
// and the display file in it outlives a test, so those that depend on its presence or absence set
// that up themselves.
class TestPopups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void popupWindow();
    void messageTypes_data();
    void messageTypes();
    void answers_data();
    void answers();
    void noButtonPopupClosesOnlyByCaller();
    void exTypes_data();
    void exTypes();
    void exAnswers_data();
    void exAnswers();
    void splash();
    void splashWithoutDisplayFile();
    void shutdown_data();
    void shutdown();
    void shutdownEndsProcess_data();
    void shutdownEndsProcess();
    void escapeDoesNothing_data();
    void escapeDoesNothing();

private:
    QTemporaryDir root;
    QString displayFile() const { return root.path() + kDisplayFile; }
};

void TestPopups::initTestCase()
{
    QVERIFY(root.isValid());
    // Set before the first dialog is made, since InitDlg already writes the display file while it
    // is being constructed.
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    kapp::installEscapeGuard(*qApp);
    kapp::installEscapeGuard(*qApp);  // a second call adds no second filter
}

void TestPopups::popupWindow()
{
    // Both popup classes must have the same frame, so one loop checks them. They have no parent,
    // which is why each is deleted at the end of its turn.
    for (QDialog* dlg : std::initializer_list<QDialog*>{new MessageDlg(nullptr), new MessageExDlg(nullptr)}) {
        QCOMPARE(dlg->geometry(), QRect(156, 90, 480, 299));
        QVERIFY(dlg->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dlg->windowFlags() & Qt::X11BypassWindowManagerHint);
        QCOMPARE(dlg->windowTitle(), QString("Dialog"));
        // A palette holds separate colours for the three groups, so a transparent base set for the
        // active one alone would turn opaque when the popup loses focus or is disabled.
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(dlg->palette().color(g, QPalette::Base).alpha(), 0);
        for (const char* name : {"BUTTON_OK", "BUTTON_CANCEL"}) {
            auto* b = dlg->findChild<QPushButton*>(name);
            QVERIFY(b);
            // The caption is part of the button's picture, so text would be drawn on top of it.
            QVERIFY(b->text().isEmpty());
            // Without focus on the buttons, Space from a keyboard cannot press one.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        }
        delete dlg;
    }
    MessageDlg m(nullptr);
    QCOMPARE(m.objectName(), QString("MessageDlg"));
    QVERIFY(m.isModal());
}

// Each type after type 7 (a picture with a single OK button): the picture
// (empty: type 7's stays), the buttons shown and their looks.
void TestPopups::messageTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("layout");  // single:<look>, pair:<OK's look>[:<CANCEL's look>], eraseclose, none, unchanged

    const QString sp = ":/message/save_print/UI/message/save_print/";
    const QString pr = ":/message/protocol/UI/message/protocol/";
    struct Row { int type; QString picture; QString layout; };
    const Row rows[] = {
        {0, sp + "popup_saveprint_err1.png", "single:popup_ok"},
        {1, sp + "popup_saveprint_err2.png", "single:popup_ok"},
        {2, sp + "popup_saveprint_err3.png", "single:popup_ok"},
        {3, sp + "popup_saveprint_err4.png", "single:popup_ok"},
        {4, ":/message/dilution/UI/message/dilution/popup_dil_1.png", "single:popup_ok"},
        {5, ":/message/dilution/UI/message/dilution/popup_dil_2.png", "single:popup_ok"},
        {6, ":/message/dilution/UI/message/dilution/popup_dil_3.png", "single:popup_ok"},
        {7, pr + "popup_protocol_loaded.png", "single:popup_ok"},
        // The pair layout's own OK, also where the answer cannot be undone.
        {8, pr + "popup_protocol_del.png", "pair:popup_ok"},
        {9, pr + "popup_protocol_err.png", "single:popup_ok"},
        {10, ":/message/protocol_save/UI/message/protocol_save/popup_protocol_name.png", "single:popup_ok"},
        {11, pr + "popup_protocol_new_err.png", "single:close"},
        {12, ":/message/setup_datetime/UI/message/setup/popup-date.png", "single:popup_ok"},
        {13, ":/message/setup_datetime/UI/message/setup/popup-time.png", "single:popup_ok"},
        {14, ":/message/previous_counts/UI/message/previous counts/popup_previous_export.png", "single:close"},
        {15, ":/message/previous_counts/UI/message/previous counts/popup_previous_erase.png", "eraseclose"},
        {16, ":/message/usb/UI/message/usb/popup_usb.png", "none"},
        {17, ":/message/usb/UI/message/usb/popup_insert_usb.png", "single:popup_ok"},
        {18, sp + "popup_saveprint_print_message.png", "single:close"},
        {19, "", "single:close"},
        {20, sp + "popup_saveprint_print_err_message.png", "single:close"},
        {21, "", "unchanged"},
        {22, "", "unchanged"},
        {23, "", "unchanged"},
        {24, ":/message/count/UI/message/count/popup_calculating.png", "none"},
        {25, ":/message/count/UI/message/count/popup_counting_timeover.png", "unchanged"},
        {26, ":/message/power_off/UI/message/power off.png", "pair:popup_ok"},
        {27, ":/message/touch_calibrate/UI/message/touch_calibration/recalibrate.png", "pair:popup_ok"},
        {28, ":/message/touch_calibrate/UI/message/touch_calibration/ts_calibration_complete.png",
         "single:popup_restart"},
        {29, ":/message/count/UI/message/count/popup_camera_error.png", "single:popup_ok"},
        // RESTART, or CLOSE to go on without the camera.
        {30, ":/message/camera/UI/popup_not detected.png", "pair:popup_restart:close"},
        {31, ":/message/home/UI/message/home/popup_constants_missing.png", "single:popup_ok"},
        {32, "", "unchanged"},
        {-1, "", "unchanged"},
        {1000, "", "unchanged"},
    };
    for (const Row& r : rows)
        QTest::addRow("type %d", r.type) << r.type << r.picture << r.layout;
}

void TestPopups::messageTypes()
{
    QFETCH(int, type);
    QFETCH(QString, picture);
    QFETCH(QString, layout);

    MessageDlg dlg(nullptr);
    dlg.setMsgType(7);
    dlg.setMsgType(type);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    const QString expected = picture.isEmpty() ? QString(kLoaded) : picture;
    const QImage want(expected);
    QVERIFY2(!want.isNull(), qPrintable(expected));
    // The message area above the buttons is the picture itself.
    QCOMPARE(region(rendered(dlg), QRect(0, 0, 480, 210)), region(want, QRect(0, 0, 480, 210)));

    auto* ok = dlg.findChild<QPushButton*>("BUTTON_OK");
    auto* cancel = dlg.findChild<QPushButton*>("BUTTON_CANCEL");
    if (layout == "unchanged")
        layout = "single:popup_ok";  // what type 7 left
    if (layout.startsWith("single:")) {
        const QString look = layout.mid(7);
        QVERIFY(ok->isVisible());
        QVERIFY(!cancel->isVisible());
        QCOMPARE(ok->geometry(), QRect(174, 214, 133, 43));
        QCOMPARE(ok->styleSheet(), sheetFor(look + "_on.png", look + "_off.png"));
    } else if (layout.startsWith("pair:") || layout == "eraseclose") {
        QVERIFY(ok->isVisible());
        QVERIFY(cancel->isVisible());
        QCOMPARE(ok->geometry(), QRect(53, 214, 133, 43));
        QCOMPARE(cancel->geometry(), QRect(293, 214, 133, 43));
        if (layout.startsWith("pair:")) {
            const QString look = layout.section(':', 1, 1);
            const QString cancelLook = layout.section(':', 2, 2, QString::SectionSkipEmpty);
            const QString other = cancelLook.isEmpty() ? QStringLiteral("popup_cancel") : cancelLook;
            QCOMPARE(ok->styleSheet(), sheetFor(look + "_on.png", look + "_off.png"));
            QCOMPARE(cancel->styleSheet(), sheetFor(other + "_on.png", other + "_off.png"));
        } else {
            QCOMPARE(ok->styleSheet(), sheetFor("popup_erase_on.png", "popup_erase_off.png"));
            QCOMPARE(cancel->styleSheet(), sheetFor("close_on.png", "close_off.png"));
        }
    } else {
        QCOMPARE(layout, QString("none"));
        QVERIFY(!ok->isVisible());
        QVERIFY(!cancel->isVisible());
    }
}

void TestPopups::answers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("power off OK") << 26 << "BUTTON_OK" << 1;
    QTest::newRow("power off CANCEL") << 26 << "BUTTON_CANCEL" << 0;
    QTest::newRow("erase ERASE") << 15 << "BUTTON_OK" << 1;
    QTest::newRow("erase CLOSE") << 15 << "BUTTON_CANCEL" << 0;
    QTest::newRow("camera RESTART") << 30 << "BUTTON_OK" << 1;
    QTest::newRow("camera CLOSE") << 30 << "BUTTON_CANCEL" << 0;
    QTest::newRow("constants missing OK") << 31 << "BUTTON_OK" << 1;
    QTest::newRow("protocol list full CLOSE") << 11 << "BUTTON_OK" << 1;
}

void TestPopups::answers()
{
    QFETCH(int, type);
    QFETCH(QString, button);
    QFETCH(int, result);
    MessageDlg dlg(nullptr);
    dlg.setMsgType(type);
    // A named variable, because answerWith keeps the pointer until the click happens inside
    // exec().
    const QByteArray name = button.toLatin1();
    // Has to come before exec(), which blocks until the popup is answered.
    answerWith(name.constData());
    QCOMPARE(dlg.exec(), result);
}

void TestPopups::noButtonPopupClosesOnlyByCaller()
{
    // The two types whose layout is "none" in the table of messageTypes.
    for (int type : {16, 24}) {
        MessageDlg dlg(nullptr);
        dlg.setMsgType(type);
        bool sawNoButton = false;
        // The delay lets the popup come up first. The callback runs inside exec(), so capturing
        // the locals by reference is fine.
        QTimer::singleShot(50, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QCOMPARE(modal, static_cast<QWidget*>(&dlg));
            int visible = 0;
            // Counts visible buttons instead of looking for them, since both button objects exist
            // even when the popup shows neither.
            for (auto* b : modal->findChildren<QPushButton*>())
                visible += b->isVisible() ? 1 : 0;
            sawNoButton = visible == 0;
            dlg.accept();  // the caller closes it
        });
        QCOMPARE(dlg.exec(), 1);
        QVERIFY(sawNoButton);
    }
}

void TestPopups::exTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("picture");
    const QString dir = ":/message/setup_countingoptions/UI/message/setup_countingoptions/";
    QTest::newRow("21") << 21 << dir + "popup_with tb.png";
    QTest::newRow("22") << 22 << dir + "popup_without tb.png";
    QTest::newRow("23") << 23 << dir + "popup_tb auto detection.png";
    // Type 26 is a popup of MessageDlg, but this class has to ignore it, just as it ignores a
    // negative number, and keep the picture of type 21.
    QTest::newRow("26 keeps 21") << 26 << dir + "popup_with tb.png";
    QTest::newRow("-5 keeps 21") << -5 << dir + "popup_with tb.png";
}

void TestPopups::exTypes()
{
    QFETCH(int, type);
    QFETCH(QString, picture);
    MessageExDlg dlg(nullptr);
    QCOMPARE(dlg.objectName(), QString("MessageExDlg"));
    // As in messageTypes, a first known type makes an ignored second call visible.
    dlg.setMsgType(21);
    dlg.setMsgType(type);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(region(rendered(dlg), QRect(0, 0, 480, 210)), region(QImage(picture), QRect(0, 0, 480, 210)));
    auto* ok = dlg.findChild<QPushButton*>("BUTTON_OK");
    auto* cancel = dlg.findChild<QPushButton*>("BUTTON_CANCEL");
    QVERIFY(ok->isVisible() && cancel->isVisible());
    QCOMPARE(ok->geometry(), QRect(53, 214, 133, 43));
    QCOMPARE(cancel->geometry(), QRect(293, 214, 133, 43));
    // This class uses another set of OK pictures, pop_button_ok, while its cancel pictures are
    // those of MessageDlg.
    QCOMPARE(ok->styleSheet(), sheetFor("pop_button_ok_on.png", "pop_button_ok_off.png"));
    QCOMPARE(cancel->styleSheet(), sheetFor("popup_cancel_on.png", "popup_cancel_off.png"));
}

void TestPopups::exAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "BUTTON_OK" << 1;
    QTest::newRow("CANCEL") << "BUTTON_CANCEL" << 0;
}

void TestPopups::exAnswers()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    for (int type : {21, 22}) {
        MessageExDlg dlg(nullptr);
        dlg.setMsgType(type);
        const QByteArray name = button.toLatin1();
        answerWith(name.constData());
        QCOMPARE(dlg.exec(), result);
    }
}

void TestPopups::splash()
{
    // The temporary root has no sys folders yet, and QFile does not create missing folders.
    QVERIFY(QDir().mkpath(QFileInfo(displayFile()).path()));
    QFile f(displayFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Starts with a value other than the expected one, so the "0" read below must come from the
    // dialog.
    f.write("2");
    f.close();

    InitDlg dlg(INIT_SPLASH, nullptr);
    // Checked before show(): the value has to be written by the constructor.
    QCOMPARE(readFile(displayFile()), QByteArray("0"));
    QCOMPARE(dlg.objectName(), QString("InitDlg"));
    QCOMPARE(dlg.windowTitle(), QString("Dialog"));
    QCOMPARE(dlg.size(), QSize(800, 480));
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(region(rendered(dlg), dlg.rect()), region(QImage(":/common/UI/common/intro.png"), dlg.rect()));

    // The splash never ends the process.
    int status = -1;
    kapp::setExitHandler([&](int s) { status = s; });
    // Longer than the second after which the shutting-down page asks for its exit, so a splash
    // that did the same would be noticed.
    QTest::qWait(1300);
    // Removed before the captured local goes out of scope; a later exit request would otherwise
    // write to a dead variable.
    kapp::setExitHandler(nullptr);
    QCOMPARE(status, -1);
}

void TestPopups::splashWithoutDisplayFile()
{
    // The splash test left the display file behind. With the whole folder gone, the dialog has to
    // come up anyway.
    QDir(root.path() + "/sys").removeRecursively();
    InitDlg dlg(INIT_SPLASH, nullptr);
    // The constructor without a state must cope with the missing file as well.
    InitDlg noState(nullptr);
    // Neither dialog may create the file or its folders.
    QVERIFY(!QFile::exists(displayFile()));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
}

void TestPopups::shutdown_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withDisplayFile");
    QTest::newRow("power off") << 1 << 1 << true;
    QTest::newRow("reboot") << 2 << 2 << true;
    // The missing display file must not keep the page from ending.
    QTest::newRow("reboot without display file") << 2 << 2 << false;
}

// The exit function is injected: the page shows the shutting-down picture for
// a second, tells the display driver 2, and asks for the state's status.
void TestPopups::shutdown()
{
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(bool, withDisplayFile);
    QDir(root.path() + "/sys").removeRecursively();
    // Creates just the folder, so the "2" found later is written by the page into a file that did
    // not exist before.
    if (withDisplayFile)
        QVERIFY(QDir().mkpath(QFileInfo(displayFile()).path()));

    InitDlg dlg(static_cast<InitState>(state), nullptr);
    int got = -1;
    qint64 after = -1;
    QByteArray display;
    QImage page;
    QElapsedTimer clock;
    clock.start();
    // The injected handler returns, unlike a real exit, so the dialog must be closed from here for
    // exec() to end. File and picture are read at this moment because they have to be right when
    // the exit is requested, not some time afterwards.
    kapp::setExitHandler([&](int s) {
        got = s;
        after = clock.elapsed();
        display = readFile(displayFile());
        page = rendered(dlg);
        dlg.reject();
    });
    QTimer::singleShot(5000, &dlg, &QDialog::reject);  // bound, should the page never end
    dlg.exec();
    kapp::setExitHandler(nullptr);

    // If the page never asked for an exit, the timer above closes it and the value is still -1.
    QCOMPARE(got, status);
    // The clock starts after the dialog is made, so a full second may measure slightly less; 990
    // leaves 10 ms for that.
    QVERIFY2(after >= 990, qPrintable(QString::number(after)));
    QCOMPARE(display, withDisplayFile ? QByteArray("2") : QByteArray("<missing>"));
    QCOMPARE(region(page, dlg.rect()), region(QImage(":/common/UI/common/Shutting down.png"), dlg.rect()));
}

void TestPopups::shutdownEndsProcess_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("power off") << 1;
    QTest::newRow("reboot") << 2;
}

// The real exit, in a child copy of this program (see main).
void TestPopups::shutdownEndsProcess()
{
    QFETCH(int, state);
    QDir(root.path() + "/sys").removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(displayFile()).path()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_ROOT", root.path());
    // Tells main in the child to show the page for this state instead of running the tests.
    env.insert("TEST_POPUPS_SHUTDOWN_STATE", QString::number(state));
    // The child needs no screen, so it can run where there is no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Longer than the child's own limit of 10 seconds, so a page that hangs shows up as exit code
    // 99 and not as a timeout.
    QVERIFY(child.waitForFinished(15000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // State and exit status are the same number, 1 for power off and 2 for reboot.
    QCOMPARE(child.exitCode(), state);
    QCOMPARE(readFile(displayFile()), QByteArray("2"));
}

// A USB keyboard's Escape closes no popup and no screen: QDialog's default
// (reject) and a shortcut on the key are both kept from acting.
void TestPopups::escapeDoesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("popup without buttons") << "message16";
    QTest::newRow("popup with cancel") << "message8";
    QTest::newRow("camera not detected, restart or close") << "message30";
    QTest::newRow("staining confirmation") << "messageEx";
    QTest::newRow("splash page") << "splash";
    QTest::newRow("any other screen") << "plain";
    QTest::newRow("a shortcut on Escape") << "shortcut";
}

void TestPopups::escapeDoesNothing()
{
    QFETCH(QString, kind);
    // initTestCase installed the guard twice, and just one may exist.
    QCOMPARE(qApp->findChildren<kapp::EscapeGuard*>().size(), 1);
    std::unique_ptr<QDialog> dlg;
    // Has to be asked before the general "message" test, which would also match this kind and find
    // no number after it.
    if (kind == "messageEx") {
        dlg.reset(new MessageExDlg(nullptr));
    } else if (kind.startsWith("message")) {
        auto* m = new MessageDlg(nullptr);
        // The number follows the 7 letters of "message", so "message16" gives type 16.
        m->setMsgType(kind.mid(7).toInt());
        dlg.reset(m);
    } else if (kind == "splash") {
        dlg.reset(new InitDlg(INIT_SPLASH, nullptr));
    } else {
        dlg.reset(new QDialog(nullptr));
    }
    int shortcutFired = 0;
    if (kind == "shortcut") {
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), dlg.get());
        connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    }
    // Gives the dialog a focused child, as on a real screen. A line edit does not use Escape
    // itself, so the key would normally pass on to the dialog and reject it.
    auto* field = new QLineEdit(dlg.get());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->activateWindow();
    field->setFocus();
    // Compared afterwards, because a reject would change the result or hide the dialog.
    const int resultBefore = dlg->result();
    QTest::keyClick(field, Qt::Key_Escape);
    // Sent a second time straight to the dialog, so both ways in are covered: through the focused
    // child and directly.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->result(), resultBefore);
    QCOMPARE(shortcutFired, 0);
    // Other keys still reach the screen.
    QTest::keyClick(field, Qt::Key_A);
    QCOMPARE(field->text(), QString("a"));
}

// The same program serves as test run and as child process. The environment variable decides
// which, and it is looked at before any test starts.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray childState = qgetenv("TEST_POPUPS_SHUTDOWN_STATE");
    if (!childState.isEmpty()) {
        // Child of shutdownEndsProcess: the page must end this process itself.
        InitDlg dlg(static_cast<InitState>(childState.toInt()), nullptr);
        // Ends a page that never exits, so the child does not stay behind.
        QTimer::singleShot(10000, &dlg, &QDialog::reject);
        dlg.exec();
        // Reached when the dialog closed without ending the process. The value differs from the
        // statuses 1 and 2, so the parent sees the failure.
        return 99;
    }
    TestPopups tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_popups.moc"
