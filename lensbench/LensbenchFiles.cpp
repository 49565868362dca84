#include "LensbenchFiles.h"

#include "AtomicFile.h"
#include "LensbenchIni.h"
#include "MediaMonitor.h"
#include "Paths.h"
#include "StickFiles.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace lensbench
{

std::string readMainIni(const IniKey &key)
{
    std::string value;
    ReadPrivateProfileString(key.section, key.key, key.fallback, value, kplat::path(kMainIni));
    return value;
}

float readMainIniFloat(const IniKey &key) { return static_cast<float>(std::strtod(readMainIni(key).c_str(), nullptr)); }

int readMainIniInt(const IniKey &key)
{
    const std::string text = readMainIni(key);
    char *end = nullptr;
    // strtoll: long is 32 bits on the instrument's board, where strtol gives
    // LONG_MAX (= INT32_MAX) for "3000000000" and the range check would pass it.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text after the digits is ignored ("12 um" gives 12). Digits beyond long long clamp to its
    // limits, which the range check turns into 0.
    if (end == text.c_str() || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int>(v);
}

QString safeName(const QString &typed) { return nameCharactersOnly(typed); }

QString uniqueRawName(const QString &folder, const QString &prefix)
{
    QString name = prefix + QStringLiteral("_RAW.tif");
    // Only the name is chosen, no file is created: two calls before a save return the same name.
    for (int n = 1; QFileInfo(folder + QLatin1Char('/') + name).isFile(); ++n)
        name = QStringLiteral("%1(%2)_RAW.tif").arg(prefix).arg(n);
    return name;
}

QString localDraft(const QString &name)
{
    return kplat::appDir() + QLatin1Char('/') + name;
}

StickCopy moveToStick(const QString &local, const QString &name)
{
    const QString stick = kplat::path(QString::fromLatin1(kStick));
    const QString target = stick + QLatin1Char('/') + name;
    StickCopy result = StickCopy::NoStick;
    if (media::stickMounted()) {
        // What a cut left of our copies goes first (a copy still written is left alone).
        kio::removeWorkFiles(stick);
        // An earlier file of the name (AF Save's 1.tif, 2.tif, ...) stays until the new one is whole.
        const bool copied = kio::replaceOnStick(local, target);
        ::sync();
        if (!media::stickMounted())
            QFile::remove(target); // the copy may have landed in the instrument's own /mnt
        else
            result = copied ? StickCopy::Copied : StickCopy::Failed;
    }
    QFile::remove(local);
    return result;
}

} // namespace lensbench
