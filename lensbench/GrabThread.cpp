#include "GrabThread.h"

#include "OV5642Camera.h"
#include "Sleep.h"

#include <cstring>

GrabThread::GrabThread(QObject *parent) : QThread(parent) {}

GrabThread::~GrabThread() = default;

void GrabThread::registerCamera(OV5642Camera *camera, unsigned char *frameBuffer)
{
    m_camera = camera;
    m_frameBuffer = frameBuffer;
    m_frameSize = camera ? camera->width * camera->height * 3 : 0;
    m_stop = false;
    m_grab = true;
}

void GrabThread::stop() { m_stop = true; }

void GrabThread::grab() { m_grab = true; }

void GrabThread::grab(bool on) { m_grab = on; }

bool GrabThread::pause(unsigned long boundMs)
{
    m_grab = false;
    for (unsigned long waited = 0; m_copying; waited += 2) {
        if (waited >= boundMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

void GrabThread::run()
{
    if (m_stop)
        return;
    for (;;) {
        m_copying = true;
        if (m_grab && m_camera && m_frameBuffer && m_frameSize > 0) {
            // No frame yet (camera closed or still starting): the request stays and
            // the copy is tried again after the pause.
            if (unsigned char *frame = m_camera->getFrame(false, 40, 20, 100)) {
                std::memcpy(m_frameBuffer, frame, static_cast<size_t>(m_frameSize));
                m_handedOver.fetch_add(1);
                m_grab = false;
                m_copying = false;
                emit grabDone();
            }
        }
        m_copying = false;
        QThread::msleep(10);
        if (m_stop)
            return;
    }
}
