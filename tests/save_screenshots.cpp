// Shows the save and print dialog (outputs chosen, a name typed, shift on) and
// the saving popup with its bar growing, and saves what the screen shows.
// Not a test: run under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 800x480x24" build/tests/save_screenshots <output folder>
#include "Histogram.h"
#include "PdfReport.h"
#include "SavePrintDlg.h"
#include "SavingDlg.h"
#include "VuziZera.h"
#include "screenshot_shoot.h"

#include "Pictures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace {

QString outDir;

// The saving popup's bar (156 + 87, 90 + 242) grows with time.
const QRect kSavingBar(243, 332, 305, 8);

// Waits `ms` (the popup's bar grows meanwhile), then shoots.
bool shoot(const QString& name, int ms = 0)
{
    shots::settle(ms);
    return shots::shoot(outDir, name, {kSavingBar});
}

void click(QWidget* w, const char* name)
{
    if (auto* b = w->findChild<QPushButton*>(QLatin1String(name)))
        b->click();
}

}  // namespace

int main(int argc, char** argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_screenshots <output folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QTemporaryDir root;
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    QDir().mkpath(root.path() + "/root/Kesta");
    bool ok = true;

    // A report with a bell-shaped size histogram and a frame of soft stripes,
    // for pdftoppm to render and a person to look at.
    {
        saving::SaveJob job;
        job.values.serialNumber = "KC-0042";
        job.values.softwareVersion = "1.2.3";
        job.values.dateText = "19/12/2026 10:11";
        job.values.countProtocolName = "DEFAULT";
        job.values.protocolName = "DEFAULT";
        job.values.pdfProtocol = {"2", "5", "1", "60", "3", "60", "30"};
        job.values.withTrypanBlue = true;
        job.values.results.totalMantissa = 2.35f;
        job.values.results.totalExponent = 6;
        job.values.results.liveMantissa = 2.0f;
        job.values.results.liveExponent = 6;
        job.values.results.deadMantissa = 3.5f;
        job.values.results.deadExponent = 5;
        job.values.results.viability = 85.1f;
        job.values.results.averageSize = 9.94f;
        job.values.results.totalNumber = 321;
        job.values.results.liveNumber = 270;
        job.values.results.deadNumber = 51;
        job.values.results.gateMinSize = 4;
        job.values.results.gateMaxSize = 30;
        const int params[7] = {2, 5, 1, 60, 3, 60, 30};
        std::copy(params, params + 7, job.values.countParameters);
        job.raw.resize(saving::kFrameBytes);
        job.tagged.resize(saving::kFrameBytes);
        for (size_t i = 0; i < saving::kFrameBytes; ++i) {
            const size_t x = (i / 3) % saving::kFrameWidth;
            job.raw[i] = static_cast<unsigned char>(120 + (x / 40) % 60);
            job.tagged[i] = (i % 3 == 1 && (x / 200) % 2) ? 255 : job.raw[i];
        }
        khist::HistogramData h;
        for (int i = 1; i <= 40; ++i) {
            h.live[i] = static_cast<int>(60 * std::exp(-(i - 12) * (i - 12) / 30.0));
            h.dead[i] = static_cast<int>(15 * std::exp(-(i - 9) * (i - 9) / 20.0));
        }
        h.cellsPerObject = {0, 70, 15, 8, 4, 2, 1, 0, 0};
        h.axisMantissa = 1.2f;
        h.axisExponent = 5;
        khist::sumTotals(h);
        const khist::ChartPictures pictures = khist::loadChartPictures();
        for (int c = 0; c < 7; ++c) {
            job.charts[c].resize(saving::kChartBytes);
            khist::packRgb(khist::renderReportChart(h, c, 4, 30, pictures, QFont("DejaVu Sans", 9)),
                           job.charts[c].data());
        }
        const QString pdf = outDir + "/report_sample.pdf";
        ok &= saving::writePdfReport(pdf, job, nullptr);
        std::printf("wrote %s\n", qPrintable(pdf));
    }

    SavePrintDlg dlg;
    dlg.show();
    ok &= shoot("save_print_empty");
    click(&dlg, "BUTTON_ANALYZED_IMAGE_ON");
    click(&dlg, "BUTTON_REPORT_ON");
    for (const char* key : {"BUTTON_KEY_S", "BUTTON_KEY_A", "BUTTON_KEY_M", "BUTTON_KEY_P", "BUTTON_KEY_L",
                            "BUTTON_KEY_E", "BUTTON_KEY_BAR", "BUTTON_KEY_A", "BUTTON_KEY_1"})
        click(&dlg, key);
    ok &= shoot("save_print_named");
    click(&dlg, "BUTTON_KEY_SHIFT");
    click(&dlg, "BUTTON_KEY_BAR");
    click(&dlg, "BUTTON_KEY_X");
    ok &= shoot("save_print_shift");
    // A name of the full 23 characters: the 35-point field shows about 17 of them.
    click(&dlg, "BUTTON_KEY_CLEAR");
    for (const QChar c : QStringLiteral("KESTASAMPLE202612190001"))
        click(&dlg, qPrintable(QStringLiteral("BUTTON_KEY_") + c));
    ok &= shoot("save_print_full_name");

    // The saving popup over the dialog: the report's draft file is a pipe that
    // nobody reads, so the output stays in progress while the bar grows. The
    // image picture is shown by starting the next output over the same popup.
    const QString fifo = root.path() + "/root/Kesta/Sample.pdf";
    mkfifo(fifo.toLocal8Bit().constData(), 0600);
    SavingDlg saving(nullptr);
    saving.SetJob(std::make_shared<const saving::SaveJob>());
    saving.SetFilename("Sample");
    saving.show();
    saving.SetInitialize(2);
    ok &= shoot("saving_pdf", 1500);
    saving.SetInitialize(0);
    ok &= shoot("saving_image", 1000);
    ok &= shoot("saving_image_later", 3000);
    ok &= shots::finish(outDir);
    // The writer stays blocked on its pipe: leave without joining it.
    std::fflush(stdout);
    QDir(root.path()).removeRecursively();
    std::_Exit(ok ? 0 : 1);
}
