#include "UsbStick.h"

#include "Paths.h"
#include "Platform.h"
#include "SimCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <signal.h>

namespace sim {

namespace {

const char* const kMnt = "/mnt";
const char* const kMtab = "/etc/mtab";
const char* const kControlFile = "/sim/usb-stick";
const char* const kDefaultFolder = "/sim/stick";
// Where files written into <root>/mnt while nothing was mounted wait, hidden by the mount.
const char* const kUnderMount = "/sim/.mnt-underneath";
// Where plugImage() mounts a FAT image, and the process id of the fusefat that serves it.
const char* const kImageMount = "/sim/stick-image";
const char* const kImagePidFile = "/sim/stick-image.pid";
constexpr int kControlPollMs = 500;
// fusefat and fusermount return within moments; a hung one must not hang the program.
constexpr int kToolTimeoutMs = 10000;

// Set by installUsbStick and read by the startup hook, so that merely linking this code in starts
// no polling.
std::atomic<bool> g_installed{false};

// Failures also report started as true: the command counts as having run, and only the exit code
// and error text tell that it failed.
kplat::CommandResult answer(int exitCode, const QByteArray& out = {}, const QByteArray& err = {})
{
    kplat::CommandResult r;
    r.started = true;
    r.exitCode = exitCode;
    r.out = out;
    r.err = err;
    return r;
}

// The removable flag in sysfs belongs to the whole disk, not to the partition, so the partition
// digits must go.
QString diskName()
{
    // "/dev/sda1" -> "sda"
    QString name = QString::fromLatin1(UsbStick::kDevice).mid(5);
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    return name;
}

QByteArray readFile(const QString& path)
{
    // A missing or unreadable file reads as empty, so callers can treat an absent mtab as one
    // without lines.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader polling mtab sees
    // the old or the new text, not half of it.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

// The machine's own runner for the programs the simulated stick itself needs (not the
// instrument's commands, which go through the runner in use, the simulated one).
kplat::CommandRunner& machineTools()
{
    static const std::shared_ptr<kplat::CommandRunner> runner = kplat::makeProcessRunner();
    return *runner;
}

// Polls `done` every 20 ms for up to kToolTimeoutMs.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kToolTimeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Whether the process `pid` has ended: gone, or a zombie that its new parent (it was
// started detached) has not reaped yet.
bool processEnded(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    // "pid (comm) S ...": the state follows the last ')'.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// Whether `dir` is a mount point in this process's view (/proc/self/mountinfo).
bool isMountPoint(const QString& dir)
{
    const QByteArray want = QFile::encodeName(QFileInfo(dir).absoluteFilePath());
    for (const QByteArray& line : readFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 5)
            continue;
        // Field 5 is the mount point, a blank in it written as an octal escape.
        QByteArray point = f[4];
        if (point.replace("\\040", " ") == want)
            return true;
    }
    return false;
}

// mtab without the lines of the stick (by device or by mount point /mnt).
QByteArray mtabWithoutStick(const QByteArray& mtab)
{
    QByteArray out;
    for (const QByteArray& line : mtab.split('\n')) {
        // Splitting text that ends in a newline yields an empty last piece; keeping it would add a
        // blank line on each rewrite.
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        // Whole fields are compared, so a line mounted on /mnt/data stays while one on /mnt goes.
        if (f.size() >= 2 && (f[0] == UsbStick::kDevice || f[1] == kMnt))
            continue;
        out += line + '\n';
    }
    return out;
}

void startControlTimer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !kplat::simulatedSelected())
        return;
    // Both installation and the application startup hook can get here; the flag keeps a second
    // timer from being made.
    static bool started = false;
    if (started)
        return;
    started = true;
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, [] { usbStick().pollControlFile(); });
    timer->start(kControlPollMs);
    // A control file that already exists takes effect at once instead of after the first interval.
    usbStick().pollControlFile();
}

void startControlTimerIfInstalled()
{
    if (g_installed)
        startControlTimer();
}

}  // namespace

// The program may create its QCoreApplication after sim::install().
Q_COREAPP_STARTUP_FUNCTION(startControlTimerIfInstalled)

void UsbStick::plug(const QString& folder)
{
    std::lock_guard<std::mutex> lock(mu_);
    plugLocked(folder);
}

bool UsbStick::plugImage(const QString& image)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (plugged_)
        return false;
    if (!kplat::rootIsPrefixed()) {
        std::fprintf(stderr, "simulated USB stick: KESTA_ROOT must name the simulated root\n");
        return false;
    }
    const QString mountPoint = kplat::path(QString::fromLatin1(kImageMount));
    if (!isMountPoint(mountPoint)) {
        QDir().mkpath(mountPoint);
        // In the foreground, as a process of its own that outlives this program (a killed
        // program leaves the stick in its port), known by its process id: an unmount
        // waits for it to have written everything back into the image.
        const qint64 pid = machineTools().startDetached(
            QStringLiteral("fusefat"),
            {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"), QFileInfo(image).absoluteFilePath(),
             mountPoint});
        const bool started = pid > 0;
        if (started)
            writeFileAtomically(kplat::path(QString::fromLatin1(kImagePidFile)), QByteArray::number(pid));
        if (!started || !waitUntil([&] { return isMountPoint(mountPoint); })) {
            std::fprintf(stderr, "simulated USB stick: %s cannot be mounted with fusefat\n", qPrintable(image));
            return false;
        }
    }
    plugLocked(mountPoint);
    imageMount_ = mountPoint;
    return plugged_;
}

void UsbStick::unmountImageLocked()
{
    if (imageMount_.isEmpty())
        return;
    unmountStickImage();
    imageMount_.clear();
}

bool unmountStickImage()
{
    const QString mountPoint = kplat::path(QString::fromLatin1(kImageMount));
    const QString pidFile = kplat::path(QString::fromLatin1(kImagePidFile));
    // Busy for a moment after its last writer ended: the kernel closes the files late.
    const auto unmount = [&] {
        return machineTools().run(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint}, kToolTimeoutMs);
    };
    const bool unmounted = waitUntil([&] { return !isMountPoint(mountPoint) || unmount().exitCode == 0; });
    const qint64 pid = readFile(pidFile).trimmed().toLongLong();
    // fusefat writes the image back as it ends.
    const bool ended = pid <= 0 || waitUntil([pid] { return processEnded(pid); });
    if (unmounted && ended)
        QFile::remove(pidFile);
    return unmounted && ended;
}

void UsbStick::plugLocked(const QString& folder)
{
    if (plugged_)
        return;
    // The stick's links, sysfs entry, mtab and /mnt are files under the root prefix;
    // without one they would be the machine's own /dev, /sys, /etc and /mnt.
    if (!kplat::rootIsPrefixed()) {
        std::fprintf(stderr, "simulated USB stick: KESTA_ROOT must name the simulated root\n");
        return;
    }
    root_ = kplat::root();
    folder_ = QDir(folder.isEmpty() ? kplat::path(QString::fromLatin1(kDefaultFolder)) : folder).absolutePath();
    QDir().mkpath(folder_);

    const QString byUuid = kplat::path(QStringLiteral("/dev/disk/by-uuid"));
    QDir().mkpath(byUuid);
    const QString link = byUuid + QLatin1Char('/') + QLatin1String(kUuid);
    QFile::remove(link);
    // Relative, as udev makes them: resolves to <root>/dev/sda1.
    QFile::link(QStringLiteral("../../") + QString::fromLatin1(kDevice).mid(5), link);

    const QString block = kplat::path(QStringLiteral("/sys/block/") + diskName());
    QDir().mkpath(block);
    writeFileAtomically(block + QStringLiteral("/removable"), "1\n");
    plugged_ = true;

    // A stale mount (pulled, never unmounted) shows the files again.
    if (mounted_) {
        const QString mnt = kplat::path(QString::fromLatin1(kMnt));
        QFile::remove(mnt);
        QFile::link(folder_, mnt);
    }
}

void UsbStick::pull()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugged_)
        return;
    unmountImageLocked();
    QFile::remove(kplat::path(QStringLiteral("/dev/disk/by-uuid/") + QLatin1String(kUuid)));
    QDir(kplat::path(QStringLiteral("/sys/block/") + diskName())).removeRecursively();
    plugged_ = false;
    if (mounted_) {
        // The mount stays until umount; its files are gone with the stick.
        const QString mnt = kplat::path(QString::fromLatin1(kMnt));
        QFile::remove(mnt);
        QFile::link(kplat::path(QStringLiteral("/sim/.stick-gone")), mnt);
    }
}

bool UsbStick::plugged() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return plugged_;
}

bool UsbStick::mounted() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return mounted_;
}

QString UsbStick::folder() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return folder_;
}

void UsbStick::setFreeSpaceMiB(qint64 mib)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Clamping to 0..7600 keeps df's used figure from going negative and its capacity within 0 to
    // 100 percent.
    freeMiB_ = std::max<qint64>(0, std::min(mib, kSizeMiB));
}

qint64 UsbStick::freeSpaceMiB() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return freeMiB_;
}

kplat::CommandResult UsbStick::mountCommand(const QStringList& args)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (args.size() != 2)
        return answer(1, {}, "mount: bad usage\n");
    const QString& device = args[0];
    const QString& dir = args[1];
    if (device != QLatin1String(kDevice) || !plugged_)
        return answer(32, {}, "mount: " + device.toLocal8Bit() + ": special device does not exist.\n");
    // Without a root prefix the steps below would move the machine's own /mnt aside, so the
    // command refuses.
    if (dir != QLatin1String(kMnt) || !kplat::rootIsPrefixed())
        return answer(32, {}, "mount: " + dir.toLocal8Bit() + ": mount point does not exist.\n");
    if (mounted_)
        return answer(32, {}, "mount: /mnt: /dev/sda1 already mounted on /mnt.\n");

    const QString mnt = kplat::path(QString::fromLatin1(kMnt));
    const QString under = kplat::path(QString::fromLatin1(kUnderMount));
    QFileInfo mi(mnt);
    if (mi.isSymLink()) {
        // This removes only the link; the folder it points to keeps its files.
        QFile::remove(mnt);
    } else if (mi.isDir()) {
        // An old set-aside directory would block the rename, so it is deleted with its contents
        // before the current /mnt takes its place.
        QDir(under).removeRecursively();
        QDir().mkpath(QFileInfo(under).absolutePath());
        QDir().rename(mnt, under);
    }
    QDir().mkpath(QFileInfo(mnt).absolutePath());
    if (!QFile::link(folder_, mnt))
        return answer(32, {}, "mount: /mnt: mount point does not exist.\n");

    const QString mtab = kplat::path(QString::fromLatin1(kMtab));
    // Old stick lines are dropped before the new one is added, so mtab holds a single entry for
    // it.
    QByteArray text = mtabWithoutStick(readFile(mtab));
    text += QByteArray(kDevice) + " /mnt vfat rw,relatime,fmask=0022,dmask=0022,codepage=437,iocharset=utf8 0 0\n";
    writeFileAtomically(mtab, text);
    // Set only after the link was made, so a failed link leaves the stick unmounted.
    mounted_ = true;
    return answer(0);
}

// The caller must hold the mutex. Undoes mountCommand: drops the link, then brings back the
// directory set aside, or creates an empty one if there was none.
void UsbStick::removeMountLocked()
{
    const QString mnt = kplat::path(QString::fromLatin1(kMnt));
    const QString under = kplat::path(QString::fromLatin1(kUnderMount));
    if (QFileInfo(mnt).isSymLink())
        QFile::remove(mnt);
    if (QFileInfo(under).isDir())
        QDir().rename(under, mnt);
    else
        QDir().mkpath(mnt);
    const QString mtab = kplat::path(QString::fromLatin1(kMtab));
    // An absent mtab is not created just to record that nothing is mounted.
    if (QFileInfo::exists(mtab))
        writeFileAtomically(mtab, mtabWithoutStick(readFile(mtab)));
    mounted_ = false;
}

kplat::CommandResult UsbStick::umountCommand(const QStringList& args)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (args.size() != 1)
        return answer(1, {}, "umount: bad usage\n");
    if (args[0] != QLatin1String(kDevice) && args[0] != QLatin1String(kMnt))
        return answer(32, {}, "umount: " + args[0].toLocal8Bit() + ": not mounted.\n");
    // The plugged flag is not checked, so a mount whose stick was pulled can still be released.
    if (!mounted_ || !kplat::rootIsPrefixed())
        return answer(32, {}, "umount: " + args[0].toLocal8Bit() + ": not mounted.\n");
    removeMountLocked();
    return answer(0);
}

kplat::CommandResult UsbStick::dfCommand(const QStringList& args)
{
    std::lock_guard<std::mutex> lock(mu_);
    QByteArray out = "Filesystem     1024-blocks     Used Available Capacity Mounted on\n";
    const bool asksMnt = args.isEmpty() || args.contains(QLatin1String(kMnt));
    // This is the state after a pull without umount: the mount exists but its device is gone, so
    // df fails whatever its arguments.
    if (mounted_ && !plugged_)
        return answer(1, {}, "df: /mnt: Input/output error\n");
    char line[256];
    if (mounted_) {
        const qint64 total = kSizeMiB * 1024;
        const qint64 avail = freeMiB_ * 1024;
        const qint64 used = total - avail;
        // Rounds up, as df does. With 7600 MiB in total and 7000 free, 614400 of 7782400 blocks
        // are used, 7.9 percent, shown as 8.
        const int capacity = static_cast<int>((used * 100 + total - 1) / total);
        std::snprintf(line, sizeof line, "%-14s %11lld %8lld %9lld %7d%% /mnt\n", kDevice,
                      static_cast<long long>(total), static_cast<long long>(used), static_cast<long long>(avail),
                      capacity);
        out += line;
    }
    if (!mounted_ || !asksMnt) {
        // Nothing on /mnt: df names the root file system that holds the directory.
        std::snprintf(line, sizeof line, "%-14s %11lld %8lld %9lld %7d%% /\n", "/dev/root", 30832548LL,
                      10480000LL, 18765432LL, 36);
        out += line;
    }
    return answer(0, out);
}

void UsbStick::pollControlFile()
{
    const QString control = kplat::path(QString::fromLatin1(kControlFile));
    const bool present = QFileInfo::exists(control);
    bool was;
    {
        std::lock_guard<std::mutex> lock(mu_);
        was = controlPlugged_;
        controlPlugged_ = present;
    }
    if (present && !was) {
        // Lines "folder=<path>" or "image=<FAT image>", and "free-mib=<n>", all optional.
        QString folder;
        QString image;
        for (const QByteArray& raw : readFile(control).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("folder="))
                folder = QString::fromLocal8Bit(line.mid(7));
            else if (line.startsWith("image="))
                image = QString::fromLocal8Bit(line.mid(6));
            else if (line.startsWith("free-mib="))
                setFreeSpaceMiB(line.mid(9).toLongLong());
        }
        if (image.isEmpty())
            plug(folder);
        else
            plugImage(image);
    } else if (!present && was) {
        pull();
    }
}

void UsbStick::reset()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Forgetting the control file's last state means that one still present plugs the stick
        // again at the next poll.
        controlPlugged_ = false;
        freeMiB_ = kDefaultFreeMiB;
    }
    // Called between the two locked sections because pull takes the mutex itself.
    pull();
    std::lock_guard<std::mutex> lock(mu_);
    mounted_ = false;
    folder_.clear();
}

UsbStick& usbStick()
{
    // Created on first use, and the initialisation is thread-safe, so handlers and timer share one
    // stick whatever the start order.
    static UsbStick stick;
    return stick;
}

namespace {

void registerAnswers()
{
    setCommandHandler(QStringLiteral("mount"),
                      [](const QString&, const QStringList& args) { return usbStick().mountCommand(args); });
    setCommandHandler(QStringLiteral("umount"),
                      [](const QString&, const QStringList& args) { return usbStick().umountCommand(args); });
    setCommandHandler(QStringLiteral("df"),
                      [](const QString&, const QStringList& args) { return usbStick().dfCommand(args); });
}

}  // namespace

void installUsbStick()
{
    registerAnswers();
    // The simulated machine has the directory of block-device links the monitor watches.
    if (kplat::rootIsPrefixed())
        QDir().mkpath(kplat::path(QStringLiteral("/dev/disk/by-uuid")));
    // Must precede the timer call: with no application object yet that call does nothing, and the
    // startup hook then relies on this flag.
    g_installed = true;
    startControlTimer();
}

void resetUsbStick()
{
    usbStick().reset();
    registerAnswers();
}

}  // namespace sim
