/*
 * Writes messages to two places: an error log file under the root prefix, and the system log or a
 * sink installed in its stead. One mutex covers both the file append and access to the sink.
 */
#include "Log.h"
#include "Paths.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <mutex>
#include <syslog.h>

namespace kplat {

namespace {
std::mutex g_logMutex;
SyslogSink g_sink;
}  // namespace

void appendErrorLog(const QString& message)
{
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddMMyyyy_hhmmss"));
    const QByteArray line = (stamp + message + QLatin1Char('\n')).toLocal8Bit();
    std::lock_guard<std::mutex> lock(g_logMutex);
    QFile f(path(QStringLiteral("/root/errlog")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        f.write(line);
        f.close();
    }
}

void systemLog(SyslogLevel level, const QString& message)
{
    // Copied under the lock and called outside it, so a sink may itself append to the error log
    // without deadlocking.
    SyslogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        sink = g_sink;
    }
    if (sink) {
        sink(level, message);
        return;
    }
    // The fixed "%s" keeps percent signs in a message from being read as format directives.
    syslog(static_cast<int>(level), "%s", message.toLocal8Bit().constData());
}

void setSyslogSink(SyslogSink sink)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_sink = std::move(sink);
}

}  // namespace kplat
