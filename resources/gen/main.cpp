// Picture generator: paints every picture of one bundle's table into a folder
// and writes the .qrc that lists them under their resource names.
// Usage: picgen <bundle> <output folder> <qrc name>   (QT_QPA_PLATFORM=offscreen)
#include "Draw.h"
#include "PictureTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <set>

// Exit codes: 2 for wrong arguments or a bundle without pictures, 1 for a failure while
// generating, 0 when all went well. The .qrc is written last, so an early return leaves it as it
// was.
int main(int argc, char** argv)
{
    // Comes before the argument count because Qt takes the options it recognises out of argc and
    // argv.
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: picgen <bundle> <output folder> <qrc name>\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString qrcName = QString::fromLocal8Bit(argv[3]);

    auto pictures = kpics::expand(kpics::bundleRows(bundle));
    // Needs the whole list before anything is painted, since the labels of one size group share a
    // size that must fit all of them.
    kpics::shareLabelSizes(pictures);
    if (pictures.empty()) {
        std::fprintf(stderr, "picgen: no pictures for bundle \"%s\"\n", bundle.c_str());
        return 2;
    }
    std::set<std::string> seen;
    bool failed = false;
    QString qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const kpics::Picture& pic : pictures) {
        // A second picture of the same name would overwrite the first one's file, so the run stops
        // here.
        if (!seen.insert(pic.name).second) {
            std::fprintf(stderr, "picgen: \"%s\" is in the table twice\n", pic.name.c_str());
            return 1;
        }
        const QString name = QString::fromStdString(pic.name);
        const QString file = outDir + "/" + name;
        // Names carry folders, such as "UI/back.png", and QImage::save does not create missing
        // ones.
        QDir().mkpath(QFileInfo(file).path());
        QStringList overflow;
        QImage img = kpics::render(pic, &overflow);
        for (const QString& text : overflow) {
            // A message cut off on the instrument is worse than a failed build.
            std::fprintf(stderr, "picgen: %s: \"%s\" does not fit\n", pic.name.c_str(), qPrintable(text));
            // Painting goes on, so one run reports all texts that do not fit; the exit code still
            // becomes 1 at the end.
            failed = true;
        }
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Format_RGB32 has no alpha channel, so these two file types are saved as opaque pictures.
        if (suffix == "bmp" || suffix == "jpg")
            img = img.convertToFormat(QImage::Format_RGB32);
        if (!img.save(file)) {
            std::fprintf(stderr, "picgen: cannot write %s\n", qPrintable(file));
            return 1;
        }
        qrc += "  <file>" + name.toHtmlEscaped() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    QFile out(outDir + "/" + qrcName + ".qrc");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "picgen: cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    out.write(qrc.toUtf8());
    return failed ? 1 : 0;
}
