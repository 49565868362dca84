/*
 * Writes kernel parameter files through one replaceable backend, made on first use if none was
 * installed. The Linux backend maps the path under the root prefix and opens the file anew for
 * each write.
 */
#include "Sysfs.h"
#include "Paths.h"

#include <QFile>
#include <mutex>

namespace kplat {

namespace {

class LinuxSysfs : public SysfsBackend {
public:
    bool writeFile(const QString& devicePath, const QByteArray& data) override
    {
        QFile f(path(devicePath));
        // Unbuffered, so the bytes reach the kernel within write() and a value the driver rejects
        // shows in the result below.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const bool ok = f.write(data) == data.size();
        f.close();
        return ok;
    }
};

std::mutex g_mutex;
std::shared_ptr<SysfsBackend> g_backend;

}  // namespace

std::shared_ptr<SysfsBackend> makeLinuxSysfs()
{
    return std::make_shared<LinuxSysfs>();
}

SysfsBackend& sysfs()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend)
        g_backend = makeLinuxSysfs();
    return *g_backend;
}

void setSysfsBackend(std::shared_ptr<SysfsBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

}  // namespace kplat
