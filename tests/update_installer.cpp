// Child of the software update's kill tests: runs kesta's update installer once, as the
// update thread does, on the simulated instrument under KESTA_ROOT (tar confined to the
// root). "update_installer PACKAGE VERSION TIME": status 0 installed, 1 failed and rolled
// back, 2 bad usage. The tests run it under strace, which kills it or fails a call at
// the Nth rename.
#include "Install.h"
#include "SoftwareUpdate.h"
#include "VuziZera.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    sim::install();
    assignGlobalPaths();
    const QString time = QString::fromLocal8Bit(argv[3]);
    kupdate::Installer installer(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const bool ok = installer.run([time] { return time; });
    if (!ok)
        std::fprintf(stderr, "update_installer: %s\n", qPrintable(installer.failure()));
    return ok ? 0 : 1;
}
