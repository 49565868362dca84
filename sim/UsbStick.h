#pragma once
// The simulated USB memory stick: a folder of files that a test or the desktop user
// plugs in and pulls out. Plugging makes the block-device link
// <root>/dev/disk/by-uuid/<uuid> -> ../../sda1 and the sysfs entry
// <root>/sys/block/sda (removable); the simulated "mount", "umount" and "df" answer
// for it: mounting makes <root>/mnt show the stick's folder and adds the line
// "/dev/sda1 /mnt vfat ..." to <root>/etc/mtab.
//
// On the desktop (KESTA_PLATFORM=sim) the file <root>/sim/usb-stick plugs the stick
// while it exists; see sim/README.md. The stick can be a FAT image (plugImage).
#include "Commands.h"

#include <QString>
#include <mutex>

namespace sim {

class UsbStick {
public:
    static constexpr const char* kDevice = "/dev/sda1";
    static constexpr const char* kUuid = "4A3B-1C2D";
    static constexpr qint64 kSizeMiB = 7600;
    static constexpr qint64 kDefaultFreeMiB = 7000;

    // Plugs the stick; `folder` holds its files (created when missing). Empty:
    // <root>/sim/stick.
    void plug(const QString& folder = QString());
    // Plugs a stick whose files are those of the FAT file-system image `image` (made
    // with mkfs.vfat): the image is mounted in user space with fusefat on
    // <root>/sim/stick-image, or taken as it is where an earlier run left it mounted, so
    // files behave as on a real FAT stick (no links, names without case, the bytes
    // written so far still there after a kill). The image stays mounted until the stick
    // is pulled. False when it cannot be mounted (no fusefat, no /dev/fuse).
    bool plugImage(const QString& image);
    // Pulls the stick. A mount of it stays in mtab until umount, as on Linux, but its
    // files are gone from <root>/mnt.
    void pull();
    bool plugged() const;
    bool mounted() const;
    QString folder() const;
    // The space that df reports as available on the stick.
    void setFreeSpaceMiB(qint64 mib);
    qint64 freeSpaceMiB() const;

    // Answers of the simulated commands (program arguments as the runner gets them).
    kplat::CommandResult mountCommand(const QStringList& args);
    kplat::CommandResult umountCommand(const QStringList& args);
    kplat::CommandResult dfCommand(const QStringList& args);

    // Desktop control file: plugs on its appearance, pulls on its removal.
    void pollControlFile();

    // Start state: pulled, not mounted, default free space.
    void reset();

private:
    void removeMountLocked();
    void plugLocked(const QString& folder);
    void unmountImageLocked();
    mutable std::mutex mu_;
    bool plugged_ = false;
    bool mounted_ = false;
    bool controlPlugged_ = false;
    QString folder_;
    QString root_;  // root prefix at plug time
    QString imageMount_;  // where plugImage() mounted its image, until pulled
    qint64 freeMiB_ = kDefaultFreeMiB;
};

UsbStick& usbStick();

// Unmounts the FAT image a run mounted on <root>/sim/stick-image (plugImage), and waits
// for fusefat to have written it back; true when it is done (or nothing was mounted).
// Pulling the stick does this; a test calls it for a stick a killed program left in.
bool unmountStickImage();

// Registers the stick's "mount", "umount" and "df" answers with the simulated
// command runner (sim::install()); on the desktop also watches the control file.
void installUsbStick();
// Start state of the stick, answers registered again (sim::reset()).
void resetUsbStick();

}  // namespace sim
