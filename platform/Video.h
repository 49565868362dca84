#pragma once
#include <cstddef>
#include <memory>
#include <sys/types.h>

namespace kplat {

// The V4L2 calls the camera driver makes, so its own logic (buffers, slots,
// grabber thread, indices) runs unchanged on the instrument and on the simulated one.
class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    virtual int open(const char* devicePath, int flags) = 0;  // v4l2_open
    virtual int close(int fd) = 0;                             // v4l2_close
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;  // v4l2_ioctl; -1 and errno on failure
    virtual void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* addr, size_t length) = 0;
    // Waits up to timeoutMs for the device to become readable: 1 ready, 0 timeout, -1 error.
    virtual int waitReadable(int fd, int timeoutMs) = 0;
};

VideoBackend& video();
void setVideoBackend(std::shared_ptr<VideoBackend> backend);
std::shared_ptr<VideoBackend> makeLinuxVideo();

}  // namespace kplat
