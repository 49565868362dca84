// The USB stick monitor on the simulated stick: start-up, plugging, pulling, the
// mtab fields, and the guards that keep it off a development machine's disks.
#include "Commands.h"
#include "Install.h"
#include "MediaMonitor.h"
#include "Paths.h"
#include "SimCommands.h"
#include "UsbStick.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each slot is a separate test with its own temporary root, and init and cleanup run around it.
// The tests prepare the mtab, the device links and the stick before they build a MediaMonitor,
// because its constructor already mounts and unmounts; they then compare the logged commands.
class MediaMonitorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> root;

    // Plain concatenation, so the device path has to begin with a slash.
    QString rootPath(const QString& devicePath) const { return root->path() + devicePath; }

    // Opening with WriteOnly truncates, so a second call replaces the file's content. A failed
    // QVERIFY leaves this helper but not the test that called it.
    void writeFile(const QString& devicePath, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(rootPath(devicePath)).absolutePath());
        QFile f(rootPath(devicePath));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    void addLink(const QString& name, const QString& target)
    {
        // The target is relative and need not exist: a dangling link is enough to stand for a
        // device. QFile::link does not create folders, which is why init makes the by-uuid
        // directory.
        QVERIFY(QFile::link(target, rootPath("/dev/disk/by-uuid/") + name));
    }

    // The log can hold other commands too, so the tests compare this filtered list, in the order
    // of the calls. The space after each word keeps longer command names out.
    QStringList mountCommands() const
    {
        QStringList out;
        for (const QString& line : sim::commandLines())
            if (line.startsWith("mount ") || line.startsWith("umount "))
                out << line;
        return out;
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        // The root is set before the simulation is installed and reset, so that it is in place
        // when they run.
        qputenv("KESTA_ROOT", root->path().toLocal8Bit());
        sim::install();
        sim::reset();
        QDir().mkpath(rootPath("/dev/disk/by-uuid"));
        QDir().mkpath(rootPath("/mnt"));
    }

    // Qt Test runs this after a failed test as well. The simulation is reset while the root still
    // exists, and the directory is deleted last.
    void cleanup()
    {
        sim::reset();
        qunsetenv("KESTA_ROOT");
        root.reset();
    }

    void noStickAtStart()
    {
        MediaMonitor monitor;
        QVERIFY(mountCommands().isEmpty());
        QVERIFY(!monitor.searchUSB());
        // The spy is connected after construction, so it counts what initialize sends and nothing
        // earlier.
        QSignalSpy spy(&monitor, &MediaMonitor::detectSignal);
        monitor.initialize();
        QCOMPARE(spy.count(), 1);
        // The signal carries 1 for no stick and 0 for a mounted one, and initialize reports even
        // when nothing is plugged in.
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QVERIFY(mountCommands().isEmpty());
    }

    void staleMountsOfMntAreUnmountedOnceEach()
    {
        writeFile("/etc/mtab",
                  "/dev/root / ext4 rw 0 0\n"
                  "/dev/sda1 /mnt vfat rw 0 0\n"
                  "/dev/sdb1 /mnt vfat rw 0 0\n"
                  "/dev/sdc1 /mnt2 vfat rw 0 0\n"
                  "/dev/mmcblk0p1 /mnt vfat rw 0 0\n"
                  "tmpfs /media/mnt tmpfs rw 0 0\n");
        // Every mount of /mnt goes, whatever its device (not only USB disks).
        MediaMonitor monitor;
        // The three lines with exactly /mnt as mount point give one command each. /mnt2 and
        // /media/mnt merely resemble it and are left alone.
        QCOMPARE(mountCommands(), QStringList({"umount /mnt", "umount /mnt", "umount /mnt"}));
    }

    void stickPresentAtStartIsMounted()
    {
        sim::usbStick().plug();
        // Written to the stick's own folder, so finding it under /mnt below proves that the mount
        // took effect.
        writeFile("/sim/stick/hello.txt", "hi");
        MediaMonitor monitor;
        QCOMPARE(mountCommands(), QStringList({"mount /dev/sda1 /mnt"}));
        QVERIFY(monitor.searchUSB());
        QVERIFY(QFile::exists(rootPath("/mnt/hello.txt")));
    }

    void pluggingMountsAndPullingUnmounts()
    {
        MediaMonitor monitor;
        QSignalSpy spy(&monitor, &MediaMonitor::detectSignal);

        sim::usbStick().plug();
        // The wait runs the event loop, through which the monitor notices the new link, and fails
        // after five seconds.
        QVERIFY(spy.wait(5000));
        // takeFirst also empties the spy, so the pull below is again its first entry.
        QCOMPARE(spy.takeFirst().at(0).toInt(), 0);
        QCOMPARE(mountCommands(), QStringList({"mount /dev/sda1 /mnt"}));
        QVERIFY(monitor.searchUSB());
        QVERIFY(monitor.checkMountedUSB("/dev/sda1"));
        // Written through /mnt, the file lands on the stick.
        writeFile("/mnt/report.pdf", "%PDF");
        QVERIFY(QFile::exists(sim::usbStick().folder() + "/report.pdf"));

        // Clearing the log leaves the unmount as the one command to compare after the pull.
        sim::commandRunner().clear();
        sim::usbStick().pull();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.takeFirst().at(0).toInt(), 1);
        // A pulled stick is unmounted by its device, whereas stale mounts at start-up are removed
        // by the mount point.
        QCOMPARE(mountCommands(), QStringList({"umount /dev/sda1"}));
        QVERIFY(!monitor.searchUSB());
        QFile mtab(rootPath("/etc/mtab"));
        QVERIFY(mtab.open(QIODevice::ReadOnly));
        QVERIFY(!mtab.readAll().contains("/dev/sda1"));
        QVERIFY(QFileInfo(rootPath("/mnt")).isDir());
        // After the pull /mnt must be an ordinary directory again, not a link to the stick, or
        // later writes would still land there.
        QVERIFY(!QFileInfo(rootPath("/mnt")).isSymLink());
        QVERIFY(!QFile::exists(rootPath("/mnt/report.pdf")));
    }

    void linksToOtherDevicesAreIgnored()
    {
        MediaMonitor monitor;
        QSignalSpy spy(&monitor, &MediaMonitor::detectSignal);
        addLink("0123-4567", "../../mmcblk0p1");
        addLink("89ab-cdef", "../../nvme0n1p2");
        // The slot is called directly, so its effect is complete on return and the counts can be
        // checked without waiting.
        monitor.directoryChanged(rootPath("/dev/disk/by-uuid"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(mountCommands().isEmpty());
        QStringList found;
        QVERIFY(!monitor.searchConnectedDevList(found));
    }

    void cardReaderWhileTheStickStaysMountedChangesNothing()
    {
        sim::usbStick().plug();
        MediaMonitor monitor;
        QVERIFY(monitor.searchUSB());
        sim::commandRunner().clear();
        QSignalSpy spy(&monitor, &MediaMonitor::detectSignal);
        addLink("CARD-0001", "../../sdb1");
        monitor.directoryChanged(rootPath("/dev/disk/by-uuid"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(mountCommands().isEmpty());
        QStringList found;
        QVERIFY(monitor.searchConnectedDevList(found));
        // Both sda1 and sdb1 are listed as connected, yet the new one causes neither a signal nor
        // a mount while the first stays mounted.
        QCOMPARE(found.size(), 2);
    }

    // Each row differs from the mounted case in one field. Device and mount point must match whole
    // fields: sda10 begins with sda1 and /mnt/usb with /mnt, and a search for substrings would
    // accept both.
    void mountedTestReadsTheMtabFields_data()
    {
        QTest::addColumn<QByteArray>("mtab");
        QTest::addColumn<bool>("mounted");
        QTest::newRow("device on /mnt") << QByteArray("/dev/sda1 /mnt vfat rw 0 0\n") << true;
        QTest::newRow("longer device name") << QByteArray("/dev/sda10 /mnt vfat rw 0 0\n") << false;
        QTest::newRow("other mount point") << QByteArray("/dev/sda1 /media/usb vfat rw 0 0\n") << false;
        QTest::newRow("mount point below /mnt") << QByteArray("/dev/sda1 /mnt/usb vfat rw 0 0\n") << false;
        QTest::newRow("device only in options") << QByteArray("none /mnt tmpfs rw,src=/dev/sda1 0 0\n") << false;
        QTest::newRow("no mtab line") << QByteArray("/dev/root / ext4 rw 0 0\n") << false;
    }

    void mountedTestReadsTheMtabFields()
    {
        QFETCH(QByteArray, mtab);
        QFETCH(bool, mounted);
        addLink("4A3B-1C2D", "../../sda1");
        MediaMonitor monitor;
        // Written after the monitor is built, so the constructor cannot act on the row, and
        // anything it recorded itself is overwritten.
        writeFile("/etc/mtab", mtab);
        QCOMPARE(monitor.checkMountedUSB("/dev/sda1"), mounted);
    }

    void unreadableMtabMakesEveryMountedTestFalse()
    {
        sim::usbStick().plug();
        MediaMonitor monitor;
        QVERIFY(monitor.searchUSB());
        QVERIFY(QFile::remove(rootPath("/etc/mtab")));
        // The stick is still plugged in, so the answer comes from reading the mtab on each call,
        // not from a remembered state.
        QVERIFY(!monitor.searchUSB());
    }

    void mtabFieldsAreUnescaped()
    {
        // The file holds the octal escape \040, code 32, for a space. The empty line, the blank
        // line and the line with a single field are skipped; tabs and repeated spaces separate
        // fields, and the last line needs no newline.
        const QList<media::MountEntry> e =
            media::parseMtab("/dev/sdb1 /media/my\\040stick vfat rw 0 0\n\n  \nbroken\n/dev/sda1\t/mnt  vfat rw 0 0");
        QCOMPARE(e.size(), 2);
        QCOMPARE(e[0].mountPoint, QString("/media/my stick"));
        QCOMPARE(e[1].device, QString("/dev/sda1"));
        QCOMPARE(e[1].mountPoint, QString("/mnt"));
        QCOMPARE(e[1].type, QString("vfat"));
    }

    // The guards: a fixed disk and a disk the system has mounted elsewhere are
    // never mounted or unmounted, nor is anything by a real command under a test root.
    void fixedDiskIsNeverMounted()
    {
        // The flag belongs to the whole disk, sda, while the link names its partition sda1, so the
        // partition has to be traced back to its disk.
        writeFile("/sys/block/sda/removable", "0\n");
        addLink("ROOT-UUID", "../../sda1");
        MediaMonitor monitor;
        QVERIFY(mountCommands().isEmpty());
        QVERIFY(!media::mayTouchDevice("/dev/sda1", "/mnt", true));
        QVERIFY(!media::mayTouchDevice("/dev/sda1", "/mnt", false));
    }

    void diskMountedElsewhereIsNeverTouched()
    {
        // Marked as removable, so the refusal for sda1 can come from its mount on / and not from
        // the disk type.
        writeFile("/sys/block/sda/removable", "1\n");
        writeFile("/etc/mtab", "/dev/sda1 / ext4 rw 0 0\n/dev/sda2 /mnt vfat rw 0 0\n");
        addLink("ROOT-UUID", "../../sda1");
        MediaMonitor monitor;
        // sda2 on /mnt is stale and goes; sda1 holds the root file system and stays.
        QCOMPARE(mountCommands(), QStringList({"umount /mnt"}));
        QVERIFY(!media::mayTouchDevice("/dev/sda1", "/mnt", true));
        monitor.unmount("/dev/sda1");
        // The same list as before: the explicit unmount request added no command.
        QCOMPARE(mountCommands(), QStringList({"umount /mnt"}));
    }

    // With the real runner under a test root (KESTA_PLATFORM=linux) the monitor
    // still asks, and the platform keeps mount and umount off this machine.
    void realCommandsAreRefusedUnderATestRoot()
    {
        writeFile("/sys/block/sda/removable", "1\n");
        writeFile("/etc/mtab", "/dev/sda1 /mnt vfat rw 0 0\n");
        addLink("4A3B-1C2D", "../../sda1");
        QTemporaryDir bin;
        // The old search path is kept because the scripts below must be found first, and later
        // tests need the original.
        const QByteArray oldPath = qgetenv("PATH");
        for (const char* name : {"mount", "umount"}) {
            QFile f(bin.path() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1/ran'\n").arg(bin.path()).toLocal8Bit());
            // Closing flushes the script to disk before it is made executable.
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);
        kplat::setCommandRunner(kplat::makeProcessRunner());
        {
            MediaMonitor monitor;
            monitor.unmount("/dev/sda1");
        }
        qputenv("PATH", oldPath);
        // Puts the simulated runner back in place of the real one before the check, which may
        // leave the test early.
        sim::install();
        QVERIFY(!QFile::exists(bin.path() + "/ran"));
    }

    void freeSpaceOfTheMountedStick()
    {
        sim::usbStick().plug();
        sim::usbStick().setFreeSpaceMiB(2048);
        MediaMonitor monitor;
        QVERIFY(monitor.searchUSB());
        QCOMPARE(getDiskFreeSpace(), 2048);
        sim::usbStick().setFreeSpaceMiB(0);
        // A full stick reads as 0, the same value as no stick, so a caller cannot tell the two
        // apart by this number.
        QCOMPARE(getDiskFreeSpace(), 0);
        // The free space is raised before the unmount so that the final 0 can come from nothing
        // but the missing mount.
        sim::usbStick().setFreeSpaceMiB(5000);
        kplat::commands().run("umount", {"/mnt"});
        QCOMPARE(getDiskFreeSpace(), 0);  // nothing on /mnt
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop for the spies without
// needing a display.
QTEST_GUILESS_MAIN(MediaMonitorTest)
#include "test_mediamonitor.moc"
