// Shows the review (both views), the viewer, the protocol screen, the
// save-protocol keyboard and the dilution calculator with sample data on the
// simulated stick, and saves what the screen shows.
// Run under Xvfb by scripts/screenshots.sh: kesta_results_screenshots <output folder>
#include "CSVReaderWriter.h"
#include "DiluionCalculatorDlg.h"
#include "ImReaderWriter.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "Pictures.h"
#include "ProtocolDlg.h"
#include "ProtocolSaveDlg.h"
#include "ReviewDlg.h"
#include "ReviewImageDlg.h"
#include "VuziZera.h"

#include "Install.h"
#include "IniReaderWriter.h"
#include "Paths.h"
#include "UsbStick.h"

#include "screen_text_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

QString outDir;

using shots::settle;

// No varying areas are passed, unlike in the other screenshot programs: the sample data and dates
// here are fixed.
bool shoot(const QString& name)
{
    return shots::shoot(outDir, name);
}

// Presses OK on every popup with a button as soon as it is up (the stick search's).
QTimer* answerPopups()
{
    // Owned by the application object, so the caller may stop it but must not delete it.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        // The cast gives null when no modal widget is up or when it is another kind of dialog, so
        // only message popups are answered. A popup whose OK is hidden is left alone.
        if (auto* popup = qobject_cast<MessageDlg*>(QApplication::activeModalWidget()))
            if (auto* ok = popup->findChild<QPushButton*>("BUTTON_OK"); ok && !ok->isHidden())
                ok->click();
    });
    timer->start(50);
    return timer;
}

// Paints a grid of bright discs with dark rims, one per 180 x 180 tile, and saves it as a TIFF
// with count results. `seed` shifts the grid so that two files differ: the first full disc centre
// is at (173, 37) for seed 1 and at (76, 164) for seed 2.
void writeTagged(const QString& file, int seed)
{
    std::vector<unsigned char> rgb(size_t(2592) * 1944 * 3);
    for (int y = 0; y < 1944; ++y)
        for (int x = 0; x < 2592; ++x) {
            unsigned char* p = &rgb[(size_t(y) * 2592 + x) * 3];
            // Offsets from the tile's centre, from -90 to 89. For seed 1, x = 173 gives (173 + 97)
            // % 180 - 90 = 0.
            const int dx = (x + seed * 97) % 180 - 90, dy = (y + seed * 53) % 180 - 90;
            const int r2 = dx * dx + dy * dy;
            // Squared distances are compared, so no root is needed: the disc lies within 30
            // pixels, the rim from there to under 36.
            const bool cell = r2 < 30 * 30;
            const bool ring = r2 < 36 * 36 && !cell;
            p[0] = uchar(ring ? 40 : cell ? 225 : 180);
            p[1] = uchar(ring ? 60 : cell ? 230 : 190);
            p[2] = uchar(ring ? 90 : cell ? 235 : 200);
        }
    ImReaderWriter tiff;
    // The figures agree with each other: 199 + 46 = 245, and 5.04e6 - 4.10e6 = 9.40e5. The
    // dilution calculator is given the same concentrations below.
    tiff.setCountedResults(5.04f, 6, 4.10f, 6, 9.40f, 5, 81.3f, 12.4f, 2, 245, 199, 46, 0, 0, 0, 0, 0, 0);
    QDir().mkpath(QFileInfo(file).path());
    tiff._writeTiff(QFile::encodeName(file).toStdString(), rgb.data(), "Serial number=K1", 1, "1.0", "K1", "c", 1, 1,
                    1, 1, 2592, 1944);
}

// A file that cannot be opened is skipped without a message, so the application directory must
// exist before the call. An empty `text` still creates the file.
void writeProtocol(const QString& name, const char* text)
{
    QFile f(kplat::appDir() + "/Protocol_" + name + "_BF.ini");
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

}  // namespace

int main(int argc, char** argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesta_results_screenshots <output folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QTemporaryDir scratchRoot;
    if (!scratchRoot.isValid())
        return 1;
    qputenv("KESTA_ROOT", scratchRoot.path().toLocal8Bit());
    sim::install();
    assignGlobalPaths();
    QDir().mkpath(kplat::appDir());
    QDir().mkpath(kplat::path(QStringLiteral("/dev/disk/by-uuid")));
    QDir().mkpath(kplat::path(QStringLiteral("/mnt")));
    kpics::initKestaPictures();
    QTimer* answering = answerPopups();
    shots::watchPaintedTexts();

    theApp.protocolName = QStringLiteral("PBMC");
    theApp.dateText = QStringLiteral("19 Dec., 2026 10:24");
    theApp.imReaderWriter = new ImReaderWriter();
    theApp.csvReaderWriter = new CSVReaderWriter(1001);
    for (int i = 0; i < 12; ++i)
        theApp.csvReaderWriter->fillDataField(i % 3 ? "Sample " + std::to_string(i + 1) : std::string(),
                                              "18/12/2026 1" + std::to_string(i % 10) + ":05", 1.2f + 0.3f * i, 6,
                                              180 + 7 * i, 1.0f + 0.2f * i, 6, 150 + 5 * i, 2.1f, 5, 30 + i,
                                              82.5f - i, 12.0f + 0.1f * i, i % 2 ? "PBMC" : "DEFAULT", 0);
    theApp.csvReaderWriter->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
    const QString stick = scratchRoot.path() + "/stick";
    writeTagged(stick + "/A1/A1_TAG.tif", 1);
    writeTagged(stick + "/Sample 2/Sample 2_TAG.tif", 2);
    theApp.mediaMonitor = new MediaMonitor(nullptr);
    sim::usbStick().plug(stick);
    theApp.mediaMonitor->initialize();
    bool ok = true;

    {
        theApp.currentScreen = 2;
        ReviewDlg review(nullptr);
        review.move(0, 0);
        review.show();
        settle(800);
        if (auto* list = review.findChild<QListWidget*>("LISTWIDGET_FILELIST"); list && list->count())
            list->setCurrentRow(0);
        ok &= shoot("review_images");
        {
            ReviewImageDlg viewer(nullptr);
            viewer.LoadImage(QFile::encodeName(stick + "/A1/A1_TAG.tif").toStdString());
            viewer.show();
            ok &= shoot("viewer_zoom4");
            viewer.findChild<QPushButton*>("BUTTON_ZOOM")->click();
            ok &= shoot("viewer_zoom1");
        }
        review.findChild<QPushButton*>("BUTTON_PREVIOUS_COUNTS")->click();
        ok &= shoot("review_counts");
    }
    {
        writeProtocol("DEFAULT", "[Dilution Factor]\nFactor=2\n");
        writeProtocol("PBMC", "");
        writeProtocol("Jurkat 1", "[Dilution Factor]\nFactor=20\n[Declustering Level]\nLevel=100\n");
        writeProtocol("yeast", "[Noise Reduction]\nReduction=8\n");
        theApp.currentScreen = 3;
        ProtocolDlg protocol(nullptr);
        protocol.move(0, 0);
        protocol.show();
        ok &= shoot("protocol");
        auto* list = protocol.findChild<QListWidget*>("LIST_PROTOCOL");
        list->setCurrentRow(2);
        protocol.findChild<QPushButton*>("BUTTON_EDIT")->click();
        ok &= shoot("protocol_edit");
    }
    {
        ProtocolSaveDlg save(nullptr);
        save.move(0, 0);
        save.setFilename(QStringLiteral("Jurkat"));
        save.show();
        save.findChild<QPushButton*>("BUTTON_KEY_SHIFT")->click();
        save.findChild<QPushButton*>("BUTTON_KEY_BAR")->click();
        save.findChild<QPushButton*>("BUTTON_KEY_2")->click();
        ok &= shoot("protocol_save");
    }
    {
        DiluionCalculatorDlg dilution(nullptr);
        dilution.setConcentration(5.04f, 6, 4.10f, 6, 0.94f, 6);
        dilution.move(0, 0);
        dilution.show();
        dilution.findChild<QTextEdit*>("EDIT_DESIRED")->setPlainText("1.0");
        dilution.findChild<QTextEdit*>("EDIT_DESIRED_EXP")->setPlainText("6");
        dilution.findChild<QTextEdit*>("EDIT_FINAL_VOLUME")->setPlainText("1");
        for (const char* f : {"EDIT_DESIRED", "EDIT_DESIRED_EXP", "EDIT_FINAL_VOLUME"})
            dilution.findChild<QTextEdit*>(f)->setAlignment(Qt::AlignCenter);
        dilution.findChild<QPushButton*>("BUTTON_CALCULATE")->click();
        ok &= shoot("dilution");
        for (int i = 0; i < 3; ++i)
            dilution.findChild<QPushButton*>("BUTTON_CURRENT_CONCENTRATION")->click();
        ok &= shoot("dilution_custom");
    }
    answering->stop();
    for (int type : {0, 7, 8, 14, 17}) {
        MessageDlg popup(nullptr);
        popup.setMsgType(type);
        popup.show();
        ok &= shoot(QString("results_popup_%1").arg(type, 2, 10, QChar('0')));
    }
    ok &= shots::finish(outDir);
    return ok ? 0 : 1;
}
