#pragma once
// A camera that is away and comes back at the first retry: the simulated camera's faults are
// cleared once the first failure is logged. The open that fails holds the event loop, so a
// thread of its own watches for the error log.
#include "SimVideo.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace tsim {

// Clears the simulated camera's faults once `errlog` exists, at the latest when the object
// goes (its thread stops watching then and is joined).
class CameraBackOnceLogged {
public:
    explicit CameraBackOnceLogged(const QString& errlog)
        : thread_([this, errlog] {
            while (!stop_ && !QFileInfo::exists(errlog))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sim::video().setFaults(sim::VideoFaults());
        })
    {
    }
    ~CameraBackOnceLogged()
    {
        stop_ = true;
        thread_.join();
    }
    CameraBackOnceLogged(const CameraBackOnceLogged&) = delete;
    CameraBackOnceLogged& operator=(const CameraBackOnceLogged&) = delete;

private:
    std::atomic<bool> stop_{false};  // before thread_: set up before the thread reads it
    std::thread thread_;
};

}  // namespace tsim
