#include "MediaMonitor.h"

#include "Commands.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace media {

namespace {

const char* const kByUuid = "/dev/disk/by-uuid";
const char* const kMtab = "/etc/mtab";
const char* const kMnt = "/mnt";

// mtab escapes blanks, tabs, newlines and backslashes in its fields as \ooo.
QString unescapeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code >= 0 && code < 256) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

bool readMtab(QList<MountEntry>& entries)
{
    QFile f(kplat::path(QString::fromLatin1(kMtab)));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    entries = parseMtab(f.readAll());
    return true;
}

// "/dev/sda1" -> "sda", "/dev/uba" -> "uba".
QString diskOf(const QString& device)
{
    QString name = device.mid(device.lastIndexOf(QLatin1Char('/')) + 1);
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    return name;
}

// The link target of a by-uuid entry as a device path. Links on the instrument are
// relative ("../../sda1"); resolved under a root prefix they carry the prefix,
// which is taken off again so the result is a device path like "/dev/sda1".
QString linkTarget(const QString& linkPath)
{
    const QString target = QFileInfo(linkPath).symLinkTarget();
    if (target.isEmpty())
        return target;
    const QString root = QDir::cleanPath(kplat::root());
    if (root != QLatin1String("/") && target.startsWith(root + QLatin1Char('/')))
        return target.mid(root.size());
    return target;
}

bool isUsbDevicePath(const QString& device)
{
    // The first seven characters name the kind of disk: SCSI/USB mass storage or ub.
    const QString head = device.left(7);
    return head == QLatin1String("/dev/sd") || head == QLatin1String("/dev/ub");
}

// The USB devices the block-device links name.
QStringList presentUsbDevices()
{
    const QString dirPath = kplat::path(QString::fromLatin1(kByUuid));
    QDir dir(dirPath);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::System | QDir::NoDotAndDotDot,
                      QDir::NoSort);
    QStringList devices;
    for (const QString& name : names) {
        const QString target = linkTarget(dirPath + QLatin1Char('/') + name);
        if (isUsbDevicePath(target))
            devices.append(target);
    }
    return devices;
}

// The device itself (not one whose name merely starts alike: /dev/sda1 and /dev/sda10)
// mounted, and on /mnt.
bool mountedOnMnt(const QList<MountEntry>& entries, const QString& device)
{
    for (const MountEntry& e : entries)
        if (e.device == device && e.mountPoint == QLatin1String(kMnt))
            return true;
    return false;
}

}  // namespace

QList<MountEntry> parseMtab(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        MountEntry e;
        e.device = unescapeField(fields[0]);
        e.mountPoint = unescapeField(fields[1]);
        if (fields.size() > 2)
            e.type = unescapeField(fields[2]);
        entries.append(e);
    }
    return entries;
}

bool mayTouchDevice(const QString& device, const QString& mountPoint, bool forMount)
{
    if (!isUsbDevicePath(device))
        return false;

    // A disk that is present must be removable or hang on a USB bus: a fixed
    // /dev/sd disk is the system disk of a development machine.
    const QString disk = diskOf(device);
    const QString blockDir = kplat::path(QStringLiteral("/sys/block/") + disk);
    const QFileInfo block(blockDir);
    if (block.exists()) {
        QFile removable(blockDir + QStringLiteral("/removable"));
        const bool isRemovable =
            removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1";
        const bool onUsb = block.canonicalFilePath().contains(QLatin1String("/usb"));
        if (!isRemovable && !onUsb)
            return false;
    } else if (forMount) {
        return false;
    }

    // Never touch a device that the system uses somewhere else (/, /boot, /home ...).
    QList<MountEntry> entries;
    if (readMtab(entries)) {
        for (const MountEntry& e : entries)
            if (e.device == device && e.mountPoint != mountPoint)
                return false;
    }
    return true;
}

bool stickMounted()
{
    QList<MountEntry> entries;
    if (!readMtab(entries))
        return false;
    for (const QString& device : presentUsbDevices())
        if (mountedOnMnt(entries, device))
            return true;
    return false;
}

}  // namespace media

MediaMonitor::MediaMonitor(QObject* parent) : QObject(parent)
{
    deviceList_.clear();
    initialize();
    watcher_ = new QFileSystemWatcher();
    watcher_->addPath(kplat::path(QString::fromLatin1(media::kByUuid)));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &MediaMonitor::directoryChanged);
}

MediaMonitor::~MediaMonitor()
{
    delete watcher_;
}

bool MediaMonitor::searchUSB()
{
    return !currentDevice_.isEmpty() && checkMountedUSB(currentDevice_);
}

bool MediaMonitor::searchConnectedDevList(QStringList& out)
{
    out.append(media::presentUsbDevices());
    deviceList_ = out;
    return !out.isEmpty();
}

bool MediaMonitor::checkMountedUSB(QString device)
{
    QList<media::MountEntry> entries;
    if (!media::readMtab(entries))
        return false;
    QStringList found;
    searchConnectedDevList(found);
    return found.contains(device) && media::mountedOnMnt(entries, device);
}

void MediaMonitor::mount(QString device, QString directory)
{
    currentDevice_ = device;
    deviceList_.append(device);
    deviceList_.removeDuplicates();
    if (!media::mayTouchDevice(device, directory, true))
        return;
    kplat::commands().run(QStringLiteral("mount"), {device, directory}, 30000);
}

void MediaMonitor::unmount(QString device)
{
    deviceList_.removeAll(device);
    if (!media::mayTouchDevice(device, QString::fromLatin1(media::kMnt), false))
        return;
    kplat::commands().run(QStringLiteral("umount"), {device}, 30000);
}

void MediaMonitor::initialize()
{
    QList<media::MountEntry> entries;
    if (media::readMtab(entries)) {
        // Stale mounts of /mnt from an earlier run, whatever device they are of
        // (a card left mounted there as well): one "umount /mnt" per mtab line, so
        // the stick is never mounted on top. It names the mount point, not a device.
        for (const media::MountEntry& e : entries) {
            if (e.mountPoint == QLatin1String(media::kMnt))
                kplat::commands().run(QStringLiteral("umount"), {QString::fromLatin1(media::kMnt)}, 30000);
        }
    }
    QStringList found;
    if (searchConnectedDevList(found)) {
        mount(found.first(), QString::fromLatin1(media::kMnt));
        emit detectSignal(0);
    } else {
        emit detectSignal(1);
    }
}

void MediaMonitor::directoryChanged(QString)
{
    const QStringList oldList = deviceList_;
    QStringList newList;
    searchConnectedDevList(newList);
    if (checkMountedUSB(currentDevice_))
        return;
    // checkMountedUSB searched again; the list it left is the same new list.
    newList = deviceList_;
    if (!currentDevice_.isEmpty())
        unmount(currentDevice_);
    if (newList.size() > oldList.size()) {
        mount(newList.first(), QString::fromLatin1(media::kMnt));
        emit detectSignal(0);
    } else if (newList.size() < oldList.size()) {
        if (newList.isEmpty()) {
            emit detectSignal(1);
        } else {
            mount(newList.first(), QString::fromLatin1(media::kMnt));
            emit detectSignal(0);
        }
    }
}
