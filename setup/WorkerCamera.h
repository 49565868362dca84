#pragma once
// The camera steps the setup workers share: opening theApp.camera from a worker
// thread with the recovery the home screen uses (error-log line, two re-creations
// one second apart, the camera-not-detected popup with the offer to reboot), the
// popup and reboot page shown by the GUI thread at the worker's request.
#include "VuziZera.h"

#include <string>

class OV5642Camera;

namespace ksetup {

// Longest wait for one new frame (the stream gives one every 32 ms in modes 0 and
// 1, every 66 ms in mode 2).
inline constexpr int kFrameWaitMs = 300;

// Opens theApp.camera (created when null) in camera mode 1 with `calibrationIni`.
// On failure appends `errorText` to the error log and recovers as above; true
// when the camera is open afterwards.
bool openCameraForWorker(const std::string& calibrationIni, const char* errorText);

// True once after a worker's camera stayed away and the user chose to go on without it (the
// popup's CLOSE); reading clears it. The screen that reopens the camera after its worker asks it
// first and then leaves the camera alone: one failure, one question (the home screen's COUNT
// tries the camera again).
bool takeCameraDeclined();

// The next frame of the stream: asks the camera until the index of the capture
// buffer differs from `index` (then `index` takes the new one and `fresh` is
// true) or `timeoutMs` of real time have passed. The camera hands out its newest
// frame without waiting, so a measurement right after a lens or exposure change
// could otherwise see a frame taken before it. Null when the camera gives none.
unsigned char* nextFrame(OV5642Camera* camera, unsigned& index, bool& fresh, int timeoutMs = kFrameWaitMs);

// Scope that marks the lens as in use by a setup screen (theApp.lensBusy).
using LensBusyScope = ::LensBusyScope;

}  // namespace ksetup
