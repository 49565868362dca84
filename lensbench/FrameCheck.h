#pragma once
// What lensbench measures, saves or reports as done is made of pictures of the slide: a frame
// the camera handed out within its bound that passes the live view's colour test. A stream that
// stops leaves the last frame (or, before the first, none) in the camera; a sensor whose link
// fails sends frames that convert to green, a stuck one pink frames.
#include "OV5642Camera.h"

namespace lbframe {

enum class Verdict { Picture, NoFrame, Abnormal };

// `frame` is of the camera's current mode (null: none came). With `darkAllowed` a black frame
// is a picture too (an exposure search starts at exposure 0).
inline Verdict judge(OV5642Camera& camera, unsigned char* frame, bool darkAllowed)
{
    if (frame == nullptr)
        return Verdict::NoFrame;
    return camera.passesColourTest(frame, darkAllowed) ? Verdict::Picture : Verdict::Abnormal;
}

// What the window shows for a frame that is no picture (empty for a picture).
inline const char* text(Verdict v)
{
    switch (v) {
    case Verdict::NoFrame: return "No camera frame.";
    case Verdict::Abnormal: return "Abnormal camera frame.";
    case Verdict::Picture: break;
    }
    return "";
}

}  // namespace lbframe
