#pragma once
// Keeps a USB memory stick mounted on /mnt: mounts the first USB disk at start,
// then follows the block-device links in /dev/disk/by-uuid as sticks come and go.
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

class MediaMonitor : public QObject {
    Q_OBJECT
public:
    explicit MediaMonitor(QObject* parent = nullptr);
    ~MediaMonitor() override;

    // True when the current device is a present USB device mounted on /mnt.
    bool searchUSB();
    // Appends the present USB devices to `out`, makes `out` the device list;
    // true when `out` is not empty.
    bool searchConnectedDevList(QStringList& out);
    // True when `device` is a present USB device mounted on /mnt.
    bool checkMountedUSB(QString device);
    void mount(QString device, QString directory);
    void unmount(QString device);
    void initialize();

signals:
    // 0: a device has just been mounted on /mnt; 1: no USB device is present.
    void detectSignal(int state);

public slots:
    void directoryChanged(QString path);

private:
    QStringList deviceList_;
    QString currentDevice_;
    QFileSystemWatcher* watcher_ = nullptr;
};

namespace media {

// One line of /etc/mtab, its fields unescaped (\040 and the like).
struct MountEntry {
    QString device;
    QString mountPoint;
    QString type;
};

// Parses mtab text; lines with fewer than two fields are skipped.
QList<MountEntry> parseMtab(const QByteArray& text);

// True when a USB device that is present (linked in /dev/disk/by-uuid) is mounted on /mnt:
// what a write to the stick needs at the moment it is made. A stick pulled is gone from the
// links at once, and once the monitor has unmounted it /mnt is the instrument's own folder.
// Reads the files only, so any thread may ask.
bool stickMounted();

// Whether the monitor may run mount or umount for `device` (a device path such as
// /dev/sda1). Refused: a disk that sysfs shows
// present but neither removable nor on a USB bus, a device mounted anywhere but
// on `mountPoint`. (Under a test root the platform's runner keeps the command
// off this machine by itself.)
bool mayTouchDevice(const QString& device, const QString& mountPoint, bool forMount);

}  // namespace media
