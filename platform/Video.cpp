/*
 * Routes camera calls through one shared backend, by default a thin layer over libv4l2. The first
 * lookup creates that default unless another backend was installed before. The mutex guards the
 * pointer, not the calls made through it.
 */
#include "Video.h"
#include "Paths.h"

#include <libv4l2.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>

namespace kplat {

namespace {

class LinuxVideo : public VideoBackend {
public:
    // Below the root prefix: a test root never opens this machine's cameras.
    int open(const char* devicePath, int flags) override { return v4l2_open(path(devicePath).c_str(), flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override { return v4l2_ioctl(fd, request, arg); }
    void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return v4l2_mmap(addr, length, prot, flags, fd, offset);
    }
    int munmap(void* addr, size_t length) override { return v4l2_munmap(addr, length); }
    int waitReadable(int fd, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        // poll also returns 1 for POLLERR or POLLHUP, though only POLLIN was asked for; a signal
        // gives -1 with errno EINTR.
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
};

std::mutex g_mutex;
std::shared_ptr<VideoBackend> g_backend;

}  // namespace

std::shared_ptr<VideoBackend> makeLinuxVideo()
{
    return std::make_shared<LinuxVideo>();
}

VideoBackend& video()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend)
        g_backend = makeLinuxVideo();
    // The reference shares no ownership: it is valid only while this backend stays installed or is
    // owned elsewhere.
    return *g_backend;
}

void setVideoBackend(std::shared_ptr<VideoBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Passing null brings the default back: the next video() call creates a new one.
    g_backend = std::move(backend);
}

}  // namespace kplat
