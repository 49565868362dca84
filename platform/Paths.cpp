/*
 * Places instrument paths under the directory named by KESTA_ROOT. The variable is read again on
 * each call, so nothing here caches the root, and the std::string and C string overloads pass
 * through the QString one.
 */
#include "Paths.h"

#include <QByteArray>
#include <QDir>

namespace kplat {

QString root()
{
    const QByteArray r = qgetenv("KESTA_ROOT");
    if (r.isEmpty())
        return QStringLiteral("/");
    return QString::fromLocal8Bit(r);
}

QString path(const QString& devicePath)
{
    if (!devicePath.startsWith(QLatin1Char('/')))
        return devicePath;
    QString r = root();
    if (r == QLatin1String("/"))
        return devicePath;
    // Dropping trailing slashes leaves one at the joint: "/tmp/r/" and "/mnt" give "/tmp/r/mnt".
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r + devicePath;
}

std::string path(const std::string& devicePath)
{
    return path(QString::fromStdString(devicePath)).toStdString();
}

std::string path(const char* devicePath)
{
    return path(std::string(devicePath ? devicePath : ""));
}

bool rootIsPrefixed()
{
    return QDir::cleanPath(root()) != QLatin1String("/");
}

QString appDir()
{
    return path(QStringLiteral("/root/Kesta"));
}

}  // namespace kplat
