#include "SaveTexts.h"

#include "IniReaderWriter.h"
#include "Paths.h"
#include "VuziZera.h"

#include <QDir>
#include <cstdarg>
#include <cstdio>

namespace saving {

namespace {

// One report line: formatted into a 200-byte buffer, so at most 199 bytes
// (C rounding, whatever the locale).
QByteArray line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QByteArray line(const char* fmt, ...)
{
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf puts the closing zero inside the given size even when it cuts the text, so the
    // QByteArray built from buf below never reads past the buffer.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return QByteArray(buf);
}

// The same as text of the metadata (its items are short).
template <typename... Args> QString format(const char* fmt, Args... args)
{
    return QString::fromLatin1(line(fmt, args...));
}

}  // namespace

// Joins the two register texts as text, without converting them to a number. With "0x06" and
// "0x9C" the joined text is "0x060x9C"; the second "0x" is found at index 4 and removed, which
// leaves "0x069C". If one register is missing, the other comes back unchanged.
QString exposureText(const std::string& iniFile, const char* section)
{
    std::string high;
    std::string low;
    ReadPrivateProfileString(section, "0x3501", "", high, iniFile);
    ReadPrivateProfileString(section, "0x3502", "", low, iniFile);
    QString joined = QString::fromStdString(high) + QString::fromStdString(low);
    // The search starts at index 1 to step over the prefix at index 0, which has to stay.
    const int second = joined.indexOf(QLatin1String("0x"), 1);
    if (second >= 0)
        joined.remove(second, 2);
    return joined;
}

// Automatic exposure counts only together with trypan blue: without the stain the BFN file is
// chosen whatever autoExposure says. countingOptionText() repeats this condition for its label, so
// the two have to change together.
std::string countingExposureFile(bool autoExposure, bool withTrypanBlue)
{
    if (autoExposure && withTrypanBlue)
        return kplat::path(std::string("/root/Kesta/AutoExposure.ini"));
    if (withTrypanBlue)
        return CUS_CAL_INI;
    return BFN_CAL_INI;
}

CountValues valuesFromApp()
{
    CountValues v;
    v.serialNumber = theApp.serialNumber;
    v.softwareVersion = theApp.softwareVersion;
    v.calibrationValueText = theApp.calibrationValueText;
    v.dateText = theApp.dateText;
    v.countProtocolName = theApp.countProtocolName;
    v.protocolName = theApp.protocolName;
    const std::string protocolFile = kproto::protocolIniPath(v.protocolName);
    v.printedProtocol = kproto::readProtocolTexts(protocolFile, kproto::Reader::PrintedReport);
    v.pdfProtocol = kproto::readProtocolTexts(protocolFile, kproto::Reader::PdfReport);
    v.lensCenter = theApp.lensCenter;
    v.lensPosition = theApp.lensPosition;
    v.volumeFactor = theApp.volumeFactor;
    v.volumeOffset = theApp.volumeOffset;
    v.lensMagnification = theApp.lensMagnification;
    v.pixelSizeOffset = theApp.pixelSizeOffset;
    for (int i = 0; i < 7; ++i)
        v.countParameters[i] = theApp.countParameters[i];
    v.autofocusOn = theApp.autofocusOn;
    v.withTrypanBlue = theApp.withTrypanBlue;
    v.autoExposure = theApp.autoExposure;
    v.countingOption = theApp.countingOption;
    v.results = kcount::resultsOf(theApp);
    v.bfnExposure = exposureText(BFN_CAL_INI, "1280");
    v.cusExposure = exposureText(CUS_CAL_INI, "1280");
    v.countingExposure = exposureText(countingExposureFile(v.autoExposure, v.withTrypanBlue), "5M");
    return v;
}

// Levels are matched exactly, not by range: 30 gives "Medium", but 29 or 31 gives "None".
const char* declusteringName(int level)
{
    switch (level) {
    case 100: return "High";
    case 30: return "Medium";
    case 10: return "Low";
    default: return "None";
    }
}

QString countingOptionText(const CountValues& v)
{
    const bool automatic = v.autoExposure && v.withTrypanBlue;
    return QLatin1String(automatic ? "Auto exposure(" : "Calibrated value(") + v.countingExposure +
           QLatin1Char(')');
}

// Builds one line of "name=value" items, each closed by a comma except the last. The last item
// differs between the two staining branches, so an item added at the end of either branch must
// move the missing comma along.
QString createMetaData(const CountValues& v)
{
    const kcount::ResultBlock& r = v.results;
    const int* p = v.countParameters;
    QString t;
    t += QLatin1String("Serial number=") + v.serialNumber + QLatin1Char(',');
    t += QLatin1String("Software version=") + v.softwareVersion + QLatin1Char(',');
    t += format("Reference position=%d,", v.lensCenter);
    t += QLatin1String("Calibration value=") + v.bfnExposure + QLatin1Char(' ') + v.cusExposure + QLatin1Char(',');
    t += format("Volume factor=%g,", static_cast<double>(v.volumeFactor));
    t += format("Lens magnification=%g,", static_cast<double>(v.lensMagnification));
    t += QLatin1String("Protocol name=") + v.countProtocolName + QLatin1Char(',');
    t += format("Dilution factor=%d,", p[0]);
    t += format("Noise reduction=%d,", p[1]);
    t += format("Live cell sensitivity=%d,", p[2]);
    t += format("Roundness=%d,", p[3]);
    t += format("Min. cell size=%d,", p[4]);
    t += format("Max. cell size=%d,", p[5]);
    t += format("Declustering level=%s,", declusteringName(p[6]));
    t += QLatin1String(v.autofocusOn ? "Focusing method=Autofocus," : "Focusing method=Manual,");
    t += format("Counting Z Position=%d,", v.lensPosition);
    t += QLatin1String("Counting option=") + countingOptionText(v) + QLatin1Char(',');
    t += QLatin1String(v.withTrypanBlue ? "Staining option=With TB," : "Staining option=Without TB,");
    // Mantissa and exponent are printed side by side, not multiplied out: 1.234 and 6 give
    // "[Total]=1.23 x 10e6 cells/mL,".
    t += format("[Total]=%.2f x 10e%d cells/mL,", static_cast<double>(r.totalMantissa), r.totalExponent);
    if (v.withTrypanBlue) {
        t += format("[Live]=%.2f x 10e%d cells/mL,", static_cast<double>(r.liveMantissa), r.liveExponent);
        t += format("[Dead]=%.2f x 10e%d cells/mL,", static_cast<double>(r.deadMantissa), r.deadExponent);
        t += format("Viability=%.1f %%,", static_cast<double>(r.viability));
        t += format("Average cell size=%.1f um,", static_cast<double>(r.averageSize));
        t += format("Total cell number=%d cells,", r.totalNumber);
        t += format("Live cell number=%d cells,", r.liveNumber);
        t += format("Dead cell number=%d cells", r.deadNumber);
    } else {
        // Without trypan blue the live, dead and viability items are left out altogether, while
        // the printed report keeps their labels.
        t += format("Average cell size=%.1f um,", static_cast<double>(r.averageSize));
        t += format("Total cell number=%d cells", r.totalNumber);
    }
    return t;
}

std::vector<QByteArray> printedReportLines(const CountValues& v, const QString& typedName)
{
    const kcount::ResultBlock& r = v.results;
    const bool tb = v.countingOption == 0;
    const auto& p = v.printedProtocol;
    const QByteArray name = typedName.toLatin1();
    const QByteArray date = v.dateText.toLatin1();
    const QByteArray protocol = v.protocolName.toLatin1();
    std::vector<QByteArray> l;
    l.push_back("Cell Count Report");
    l.push_back("===========================");
    l.push_back(line("File name: %s", name.constData()));
    l.push_back(line("Date: %s", date.constData()));
    l.push_back(QByteArray());
    l.push_back("Cell count results");
    l.push_back("-----------------");
    l.push_back(line("[Total]: %.2fx10e%d cells/mL", static_cast<double>(r.totalMantissa), r.totalExponent));
    l.push_back(tb ? line("[Live]: %.2fx10e%d cells/mL", static_cast<double>(r.liveMantissa), r.liveExponent)
                   : QByteArray("[Live]:"));
    l.push_back(tb ? line("[Dead]: %.2fx10e%d cells/mL", static_cast<double>(r.deadMantissa), r.deadExponent)
                   : QByteArray("[Dead]:"));
    l.push_back(tb ? line("Viability: %.1f %%", static_cast<double>(r.viability)) : QByteArray("Viability:"));
    l.push_back(line("Avg. size: %.1f um", static_cast<double>(r.averageSize)));
    l.push_back(line("Total #: %d cells", r.totalNumber));
    l.push_back(tb ? line("Live #: %d cells", r.liveNumber) : QByteArray("Live #:"));
    l.push_back(tb ? line("Dead #: %d cells", r.deadNumber) : QByteArray("Dead #:"));
    l.push_back(line("Dil. factor: %d", r.dilutionFactor));
    l.push_back(QByteArray());
    l.push_back("Protocol");
    l.push_back("-----------------");
    // The protocol file's texts as they stand ("07" stays "07").
    l.push_back(line("Protocol name: %s", protocol.constData()));
    l.push_back(line("Noise reduction: %s", p[kproto::NoiseReduction].c_str()));
    l.push_back(line("Live cell sensitivity: %s", p[kproto::LiveCellDetection].c_str()));
    l.push_back(line("Roundness: %s", p[kproto::Roundness].c_str()));
    l.push_back(line("Min. cell size: %s", p[kproto::MinCellSize].c_str()));
    l.push_back(line("Max. cell size: %s", p[kproto::MaxCellSize].c_str()));
    l.push_back(line("Size gating: %d ~ %d um", r.gateMinSize, r.gateMaxSize));
    l.push_back("===========================");
    for (int i = 0; i < 4; ++i)
        l.push_back(QByteArray());
    return l;
}

// Tries the base first and then counts up from 1 until a name is free. With "a" and "A (1)" in the
// directory, base "A" gives "A (2)". The loop ends because the listing is finite and each number
// makes a new name. The directory is read once, so an entry that appears afterwards is not
// noticed.
QString uniqueFolderName(const QString& mntDir, const QString& base)
{
    // Hidden and System widen the listing, so hidden entries and special files block a name as
    // well.
    const QStringList entries =
        QDir(mntDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    auto taken = [&](const QString& candidate) {
        for (const QString& e : entries)
            if (e.compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString candidate = base;
    for (int n = 1; taken(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(base, QString::number(n));
    return candidate;
}

}  // namespace saving
