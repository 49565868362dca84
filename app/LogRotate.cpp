/*
 * Keeps the system's log rotation at a size limit of about 10 MB and forces one rotation in the
 * background. ensureConfiguration reads the limit from the main configuration and, if it is
 * missing or outside the accepted range, replaces both that file and the rsyslog rules with
 * built-in texts. The thread itself only runs the logrotate command once, so the configuration has
 * to be checked before start().
 */
#include "LogRotate.h"

#include "AtomicFile.h"
#include "Commands.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <stdexcept>

namespace {

// Paths as the instrument sees them; they go through kplat::path before each file access.
const char kLogrotateConf[] = "/etc/logrotate.conf";
const char kRsyslogConf[] = "/etc/logrotate.d/rsyslog";

void writeWhole(const char* devicePath, const QByteArray& text)
{
    // Replaced whole, never truncated in place: a power cut must not leave the
    // system an empty rotation configuration. Failures are not examined: the next
    // start checks the file again.
    kio::replaceFile(kplat::path(QString::fromLatin1(devicePath)), text);
}

}  // namespace

logrotate::logrotate(QObject* parent)
    : QThread(parent)
{
}

// Qt aborts when a running QThread is destroyed, and run() cannot be asked to stop, so this waits
// 5 s longer than the command may take.
logrotate::~logrotate()
{
    // The rotation command itself is bounded by the runner's 30 s timeout.
    if (isRunning())
        wait(35000);
}

// Returns the first size setting in bytes, or -1 if the file cannot be read or has none. It looks
// for the bare text "size", so "minsize 10M" matches as well: the value "10M" splits into 10 and
// M, giving 10 * 2^20 = 10485760.
qint64 logrotate::size_from_logrotate_conf(const QString& path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(f.readAll());
    f.close();

    int from = 0;
    for (;;) {
        const int at = text.indexOf(QLatin1String("size"), from);
        if (at < 0)
            return -1;
        int end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        const QStringList parts = text.mid(at, end - at).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2) {
            // A "size" with nothing after it on its line, such as the "# size" heading in the
            // built-in text, is no setting; the search moves on by one character.
            from = at + 1;
            continue;
        }
        const QString v = parts.at(1);
        const QChar unit = v.isEmpty() ? QChar() : v.at(v.size() - 1);
        // Text that is not a number gives 0, which ensureConfiguration then treats as a wrong
        // limit.
        const qint64 number = v.left(v.size() - 1).toLongLong();
        int shift = 0;
        if (unit == QLatin1Char('k'))
            shift = 10;
        else if (unit == QLatin1Char('M'))
            shift = 20;
        else if (unit == QLatin1Char('G'))
            shift = 30;
        // Largest number that can still be scaled: for M it is 2^43 - 1. Anything beyond is pinned
        // to the end of the range instead of overflowing.
        const qint64 limit = std::numeric_limits<qint64>::max() >> shift;
        if (number > limit)
            return std::numeric_limits<qint64>::max();
        if (number < -limit)
            return std::numeric_limits<qint64>::min();
        // Multiplied rather than shifted, because number may be negative.
        return number * (qint64(1) << shift);
    }
}

// Accepts 10485760 to 11534335 bytes, that is 10M up to just below 11M. 9M wraps to a huge
// unsigned difference and 11M gives 0x100000, one too many, so both fail.
bool logrotate::sizeIsInstrumentLimit(qint64 size)
{
    // -1 (no size setting) lies outside as an unsigned difference; the
    // difference is taken unsigned so the most negative size cannot overflow.
    return static_cast<quint64>(size) - quint64(0xA00000) <= quint64(0xFFFFF);
}

// The minsize line must stay within sizeIsInstrumentLimit, or each start would find the file wrong
// and write it again.
QByteArray logrotate::logrotateConfText()
{
    return QByteArrayLiteral(
        "# see man logrotate for details\n"
        "\n"
        "# rotate log files weekly\n"
        "#weekly\n"
        "\n"
        "# keep 4 weeks worth of backlogs\n"
        "rotate 2\n"
        "\n"
        "# size\n"
        "minsize 10M\n"
        "\n"
        "# create new (empty) log files after rotating old ones\n"
        "create\n"
        "\n"
        "# uncomment this if you want your log files compressed\n"
        "#compress\n"
        "\n"
        "# packages drop log rotation information into this directory\n"
        "include /etc/logrotate.d\n"
        "\n"
        "# no packages own wtmp, or btmp -- we'll rotate them here\n"
        "/var/log/wtmp {\n"
        "\tmissingok\n"
        "\tmonthly\n"
        "\tcreate 0664 root utmp\n"
        "\trotate 1\n"
        "}\n"
        "\n"
        "/var/log/btmp {\n"
        "\tmissingok\n"
        "\tmonthly\n"
        "\tcreate 0660 root utmp\n"
        "\trotate 1\n"
        "}\n"
        "\n"
        "# system-specific logs may be configured here\n");
}

// Rules for the system logs, pulled in by the include line of the main text. Each block repeats
// rotate and minsize, so they also hold when logrotate is given this directory alone, as in
// force_run_logrotate.
QByteArray logrotate::rsyslogText()
{
    return QByteArrayLiteral(
        "/var/log/syslog\n"
        "{\n"
        "\trotate 2\n"
        "\tminsize 10M\n"
        "\tcreate\n"
        "}\n"
        "/var/log/mail.info\n"
        "/var/log/mail.warn\n"
        "/var/log/mail.err\n"
        "/var/log/mail.log\n"
        "/var/log/daemon.log\n"
        "/var/log/kern.log\n"
        "{\n"
        "\trotate 2\n"
        "\tminsize 10M\n"
        "}\n"
        "/var/log/auth.log\n"
        "/var/log/user.log\n"
        "/var/log/lpr.log\n"
        "/var/log/cron.log\n"
        "/var/log/debug\n"
        "/var/log/messages\n"
        "{\n"
        "\trotate 2\n"
        "\tminsize 10M\n"
        "}\n");
}

void logrotate::create_to_logrotate_conf()
{
    writeWhole(kLogrotateConf, logrotateConfText());
}

void logrotate::create_to_logrotate_d_rsyslog()
{
    writeWhole(kRsyslogConf, rsyslogText());
}

// Only the main file is examined; the rsyslog rules are rewritten along with it and not checked on
// their own. True means that a rewrite was attempted, not that it succeeded.
bool logrotate::ensureConfiguration()
{
    const qint64 size = size_from_logrotate_conf(kplat::path(QString::fromLatin1(kLogrotateConf)));
    if (sizeIsInstrumentLimit(size))
        return false;
    create_to_logrotate_conf();
    create_to_logrotate_d_rsyslog();
    return true;
}

// With -f logrotate rotates even logs that have not reached minsize. The outcome is ignored.
void logrotate::force_run_logrotate()
{
    // Device path: the command acts on the instrument's own configuration.
    kplat::commands().run(QStringLiteral("logrotate"),
                          {QStringLiteral("-f"), QStringLiteral("/etc/logrotate.d/")}, 30000);
}

// Returns the size of the largest matching file directly in /var/log. Callers must be ready for
// the exception when nothing matches.
qint64 logrotate::max_size_for_log_files(const QStringList& filters)
{
    QDir dir(kplat::path(QStringLiteral("/var/log")));
    const QFileInfoList files =
        dir.entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Size);
    if (files.isEmpty())
        throw std::runtime_error("the log files is not exist.");
    // QDir::Size sorts the largest file first.
    return files.first().size();
}

// Ends after one rotation, so isRunning() turns false and the thread can be started again.
void logrotate::run()
{
    force_run_logrotate();
}
