// kesta with a test hook: the counting frame of every count is written to the file named by
// KESTA_TEST_FRAME_DIR/frame-<n>.rgb before the screen judges it. The program is kesta's own
// main; only this test build installs the hook.
#include "CountDlg.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdlib>

#define main kestaMain
#include "../kesta/main.cpp"
#undef main

int main(int argc, char** argv)
{
    const QByteArray dir = qgetenv("KESTA_TEST_FRAME_DIR");
    if (!dir.isEmpty()) {
        CountDlg::setCountedFrameHook([dir](const unsigned char* rgb, int width, int height) {
            static std::atomic<int> n{0};
            QFile f(QString::fromLocal8Bit(dir) + QStringLiteral("/frame-%1.rgb").arg(++n));
            if (f.open(QIODevice::WriteOnly))
                f.write(reinterpret_cast<const char*>(rgb), qint64(width) * height * 3);
        });
    }
    return kestaMain(argc, argv);
}
