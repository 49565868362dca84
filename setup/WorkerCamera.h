#pragma once
// The camera steps the setup workers share: opening theApp.camera from a worker
// thread with the recovery the home screen uses (error-log line, two re-creations
// one second apart, the camera-not-detected popup with the offer to reboot), the
// popup and reboot page shown by the GUI thread at the worker's request.
#include <string>

namespace ksetup {

// Opens theApp.camera (created when null) in camera mode 1 with `calibrationIni`.
// On failure appends `errorText` to the error log and recovers as above; true
// when the camera is open afterwards.
bool openCameraForWorker(const std::string& calibrationIni, const char* errorText);

// Scope that marks the lens as in use by a setup screen (theApp.lensBusy).
class LensBusyScope {
public:
    LensBusyScope();
    ~LensBusyScope();
    LensBusyScope(const LensBusyScope&) = delete;
    LensBusyScope& operator=(const LensBusyScope&) = delete;

private:
    bool previous_;
};

}  // namespace ksetup
