// kesta-scene: writes a counting slide of known content as a 2592x1944 image, for the
// simulated instrument's camera (KESTA_SIM_SCENE), and prints what a count of it should give.
//
// The slide is the synthetic one the simulated instrument shows by default, made from the
// options below; the expectations are those of the DEFAULT and PBMC protocols as an instrument is
// installed with them, behind the simulated 1.41x lens.
#include "DefaultCount.h"
#include "SlideScene.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace sim::defaults;

// An installed protocol's gates on the simulated instrument's optics.
sim::CountGates protocolGates(const InstalledProtocol& protocol)
{
    sim::CountGates g;
    g.umPerPixel = kSensorPixelSize / kLensMagnification;
    g.minSize = protocol.minSize;
    g.maxSize = protocol.maxSize;
    g.minRoundness = protocol.roundness;
    g.declustering = protocol.declusteringLevel > 0;
    g.centreCircleFactor = protocol.centreCircleFactor;
    g.brightnessRatio = protocol.brightnessRatio;
    return g;
}

// The cell radius in pixels that the instrument reports as `sizeUm` (its size calibration
// turned round).
double radiusForSize(double sizeUm, const sim::CountGates& g)
{
    return (sizeUm - g.sizeIntercept) / g.sizeSlope / (2.0 * g.umPerPixel);
}

double percent(int part, int whole)
{
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

// Messages carry the name the command was started by (scripts/make-scene.sh passes its own).
int fail(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", QFileInfo(QCoreApplication::arguments().value(0)).fileName().toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kesta-scene"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a synthetic trypan-blue counting slide as a 2592x1944 image for the simulated\n"
                       "instrument (KESTA_SIM_SCENE=<file>) and prints the cells drawn and what a count with\n"
                       "each installed protocol (DEFAULT, PBMC) should report."));
    parser.addHelpOption();
    const QCommandLineOption out({QStringLiteral("o"), QStringLiteral("output")},
                                 QStringLiteral("Image file to write (PNG; default scene.png)."), QStringLiteral("file"),
                                 QStringLiteral("scene.png"));
    const QCommandLineOption cells(QStringLiteral("cells"), QStringLiteral("Cells on the slide (default 1500)."),
                                   QStringLiteral("n"), QStringLiteral("1500"));
    const QCommandLineOption viability(QStringLiteral("viability"),
                                       QStringLiteral("Share of live cells, percent (default 80)."),
                                       QStringLiteral("percent"), QStringLiteral("80"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Cell sizes as the instrument reports them, um (default 8-17)."),
                                  QStringLiteral("min-max"), QStringLiteral("8-17"));
    const QCommandLineOption clumps(QStringLiteral("clumps"),
                                    QStringLiteral("Share of cells in clumps of 2 to 4 cells, percent (default 10)."),
                                    QStringLiteral("percent"), QStringLiteral("10"));
    const QCommandLineOption debris(QStringLiteral("debris"), QStringLiteral("Bits of debris (default 100)."),
                                    QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the random layout (default 1); the same options give the same image."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({out, cells, viability, size, clumps, debris, seed});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().first()));

    // The cell sizes the options name are the instrument's, whatever the protocol.
    const sim::CountGates gates = protocolGates(kInstalledProtocols[0]);
    sim::SlideParams p;
    bool ok = true;
    auto number = [&](const QCommandLineOption& o, double low, double high) {
        bool good = false;
        const double v = parser.value(o).toDouble(&good);
        if (!good || !(v >= low && v <= high)) {
            fail(QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"")
                     .arg(o.names().last())
                     .arg(low)
                     .arg(high)
                     .arg(parser.value(o)));
            ok = false;
        }
        return v;
    };
    p.cellCount = int(number(cells, 0, 20000));
    p.liveShare = number(viability, 0, 100) / 100.0;
    p.clumpShare = number(clumps, 0, 100) / 100.0;
    p.debrisCount = int(number(debris, 0, 5000));
    p.seed = std::uint32_t(number(seed, 0, 4294967295.0));
    const QStringList sizes = parser.value(size).split(QLatin1Char('-'));
    double minSize = 0, maxSize = 0;
    if (sizes.size() != 2 || (minSize = sizes[0].toDouble()) < 6 || (maxSize = sizes[1].toDouble()) < minSize ||
        maxSize > 60) {
        if (ok)
            fail(QStringLiteral("--size wants two sizes from 6 to 60 um as min-max, not \"%1\"").arg(parser.value(size)));
        ok = false;
    }
    if (!ok)
        return 64;
    p.minRadius = radiusForSize(minSize, gates);
    p.maxRadius = radiusForSize(maxSize, gates);

    const sim::SlideScene scene = sim::generateSlide(p);
    cv::Mat bgr;
    cv::cvtColor(scene.rgb, bgr, cv::COLOR_RGB2BGR);
    const QString file = parser.value(out);
    if (!cv::imwrite(file.toLocal8Bit().toStdString(), bgr))
        return fail(QStringLiteral("cannot write %1 (the name must end in an image type, e.g. .png)").arg(file));

    int clumped = 0;
    for (const sim::ClumpTruth& k : scene.clumps)
        clumped += int(k.cells.size());
    const int drawn = scene.liveCells + scene.deadCells;
    std::printf("%s: %dx%d, seed %u\n", file.toLocal8Bit().constData(), scene.rgb.cols, scene.rgb.rows, p.seed);
    std::printf("drawn: %d cells (%d live, %d dead, viability %.1f %%), %d of them in %d clumps, %d debris\n",
                drawn, scene.liveCells, scene.deadCells, percent(scene.liveCells, drawn), clumped,
                int(scene.clumps.size()), int(scene.debris.size()));
    if (drawn < p.cellCount)
        std::printf("(%d cells did not fit on the slide)\n", p.cellCount - drawn);
    // Dead cells inside a clump with live ones are hidden by the live members' outline: the
    // expected count is below the drawn one by those, and its viability a little higher.
    std::printf("what a count should report with each protocol as installed:\n");
    int unsplit = 0, unsplitClumps = 0;
    std::vector<sim::ExpectedCount> expected;
    for (const InstalledProtocol& protocol : kInstalledProtocols) {
        const sim::ExpectedCount e = sim::expectedCount(scene, protocolGates(protocol));
        expected.push_back(e);
        const QString declustering = protocol.declusteringLevel == kMediumDeclusteringLevel
                                         ? QStringLiteral("Medium")
                                         : QString::number(protocol.declusteringLevel);
        std::printf("%s: total %d, live %d, dead %d, viability %.1f %%  (live cell detection %d, %d-%d um, "
                    "roundness %d, declustering %s)\n",
                    protocol.name, e.live + e.dead, e.live, e.dead, percent(e.live, e.live + e.dead),
                    protocol.liveCellDetectionLevel, protocol.minSize, protocol.maxSize, protocol.roundness,
                    declustering.toLatin1().constData());
        unsplit = std::max(unsplit, e.deadInDeadClumps);
        unsplitClumps = std::max(unsplitClumps, e.deadClumps);
    }
    const auto plural = [](int n) { return n == 1 ? "" : "s"; };
    if (unsplit > 0)
        std::printf("(%d of the dead cells are in %d clump%s of dead cells only: declustering does not always\n"
                    " split them, so a count may show up to %d dead cell%s fewer and up to %d live cell%s more)\n",
                    unsplit, unsplitClumps, plural(unsplitClumps), unsplit, plural(unsplit), unsplitClumps,
                    plural(unsplitClumps));
    if (expected[1].live > expected[0].live)
        std::printf("%s calls dead cells live that %s calls dead: at its live cell detection %d a cell is live\n"
                    "when its centre is brighter than %.1f of its mean, and the dead cells here are evenly dark\n"
                    "(sim/README.md)\n",
                    kInstalledProtocols[1].name, kInstalledProtocols[0].name,
                    kInstalledProtocols[1].liveCellDetectionLevel, double(kInstalledProtocols[1].brightnessRatio));
    std::printf("count it: KESTA_SIM_SCENE=%s bash scripts/run-sim.sh\n"
                "          then COUNT on the home screen, and COUNT (another protocol: PROTOCOL, choose it, LOAD)\n",
                QFileInfo(file).absoluteFilePath().toLocal8Bit().constData());
    return 0;
}
