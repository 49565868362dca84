#include "X11ScreenSaverFrame.h"

#include "OV5642Camera.h"
#include "VuziZera.h"
#include "ui_X11ScreenSaverFrame.h"

#include "Log.h"
#include "Sleep.h"

#include <QString>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace saver_consts {

unsigned char powerCommandFor(int state)
{
    if (state == ScreenSaverOn)
        return kPowerSaverOn;
    if (state == ScreenSaverOff)
        return kPowerSaverOff;
    return kPowerOther;
}

bool firmwareRefusesPowerCommands(const std::string& version)
{
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version[0])))
        return false;
    return std::strtol(version.c_str(), nullptr, 10) > 1;
}

}  // namespace saver_consts

namespace {

constexpr int kPowerAttempts = 3;
constexpr unsigned long kPowerRetryMs = 500;
constexpr int kListenTimeoutMs = 1000;
// Bound on stopping the listener: one wait of the loop plus a margin.
constexpr unsigned long kListenerJoinMs = 3000;

void logLine(kplat::SyslogLevel level, const char* text) { kplat::systemLog(level, QString::fromLocal8Bit(text)); }

// Xlib's default error handler ends the process with status 1, which the launcher takes for a
// power-off request; a request the server refuses is logged instead.
int logXError(Display*, XErrorEvent* error)
{
    char text[96];
    std::snprintf(text, sizeof text, "X error %d on request %d", static_cast<int>(error->error_code),
                  static_cast<int>(error->request_code));
    logLine(kplat::SyslogLevel::Warning, text);
    return 0;
}

}  // namespace

X11EventListener::X11EventListener(_XDisplay* display, int eventBase)
    : display(display), eventBase(eventBase)
{
}

void X11EventListener::slotStartListenning()
{
    char text[160];
    if (!display || eventBase == 0) {
        std::snprintf(text, sizeof text, "%s: Cannot listen to event %d on display 0x%p", Q_FUNC_INFO, eventBase,
                      static_cast<void*>(display));
        logLine(kplat::SyslogLevel::Warning, text);
        return;
    }
    const int fd = ConnectionNumber(display);
    for (;;) {
        // Events Xlib has already read from the socket would never make it readable again.
        if (XPending(display) == 0) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kListenTimeoutMs);
            if (stopRequested || theApp.leaveToShell)
                return;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;  // a signal, not a broken connection
                return;
            }
            if (ready == 0)
                continue;
        }
        if (stopRequested || theApp.leaveToShell)
            return;
        // Act on the last saver notification of the batch: an Expose that follows it must not
        // hide it.
        bool notified = false;
        int state = 0;
        int type = 0;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase) {
                notified = true;
                type = event.type;
                state = reinterpret_cast<XScreenSaverNotifyEvent*>(&event)->state;
            }
        }
        if (notified) {
            std::snprintf(text, sizeof text, "%s: Processing XSS message: %d", Q_FUNC_INFO, type);
            logLine(kplat::SyslogLevel::Notice, text);
            emit sigXssEvent(state);
        }
    }
}

X11ScreenSaverFrame::X11ScreenSaverFrame(QWidget* parent)
    : QFrame(parent, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), ui(new Ui::X11ScreenSaverFrame)
{
    ui->setupUi(this);

    eventBase = 0;
    info = nullptr;
    display = XOpenDisplay(nullptr);
    if (display) {
        XSetErrorHandler(logXError);
        registerXssEvent();
    }

    powerCommandsEnabled = true;
    std::string version;
    if (controller.getFirmwareVersion(version) == i2c_consts::I2C_OK &&
        saver_consts::firmwareRefusesPowerCommands(version))
        powerCommandsEnabled = false;

    if (!display) {
        logLine(kplat::SyslogLevel::Warning, "Failed to open display");
        return;
    }
    listener = new X11EventListener(display, eventBase);
    listener->moveToThread(&listenerThread);
    bool connected = true;
    connected &= bool(connect(&listenerThread, &QThread::finished, listener, &QObject::deleteLater));
    connected &= bool(connect(&listenerThread, &QThread::started, listener, &X11EventListener::slotStartListenning));
    connected &= bool(connect(listener, &X11EventListener::sigXssEvent, this, &X11ScreenSaverFrame::slotXssEvent,
                              Qt::QueuedConnection));
    xssState = getXssState();
    if (!connected)
        logLine(kplat::SyslogLevel::Warning, "Failed to connect signals");
    listenerThread.start();
    char text[96];
    std::snprintf(text, sizeof text, "Current XSS state: %d on display 0x%p", xssState, static_cast<void*>(display));
    logLine(kplat::SyslogLevel::Info, text);
    std::snprintf(text, sizeof text, "Will start listenning for xss event type: %d", eventBase);
    logLine(kplat::SyslogLevel::Info, text);
}

X11ScreenSaverFrame::~X11ScreenSaverFrame()
{
    // Stop the loop and join it (it wakes at least once a second) before the display goes.
    if (listener)
        listener->stop();
    listenerThread.quit();
    if (!listenerThread.wait(kListenerJoinMs))
        logLine(kplat::SyslogLevel::Warning, "Screen saver listener did not stop");
    if (info)
        XFree(info);
    if (display && listenerThread.isFinished())
        XCloseDisplay(display);
    delete ui;
}

int X11ScreenSaverFrame::registerXssEvent()
{
    if (!display)
        return -1;
    int errorBase = 0;
    // Asking for saver information without the extension is an X error.
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        eventBase = 0;
        return -2;
    }
    const Window root = DefaultRootWindow(display);
    auto* saverInfo = XScreenSaverAllocInfo();
    if (!saverInfo)
        return -2;
    info = saverInfo;
    XScreenSaverQueryInfo(display, root, saverInfo);
    XSelectInput(display, root, ExposureMask);
    XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
    XFlush(display);
    return 0;
}

int X11ScreenSaverFrame::getXssState()
{
    if (!display || !info)
        return -1;
    auto* saverInfo = static_cast<XScreenSaverInfo*>(info);
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), saverInfo))
        return -1;
    return saverInfo->state;
}

bool X11ScreenSaverFrame::setControlBoardPowerCommand(unsigned char command)
{
    for (int attempt = 0; attempt < kPowerAttempts; ++attempt) {
        unsigned char echo = 0;
        if (controller.setControllerBoardPower2(command, echo) != i2c_consts::I2C_OK) {
            if (attempt + 1 < kPowerAttempts)
                kplat::sleepMs(kPowerRetryMs);
            continue;
        }
        if (echo == command)
            return true;
    }
    return false;
}

void X11ScreenSaverFrame::slotXssEvent(int new_state)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s: new XSS state: %d", Q_FUNC_INFO, new_state);
    logLine(kplat::SyslogLevel::Debug, text);
    if (new_state == xssState)
        return;
    xssState = new_state;

    // One failed command stops power commands for the rest of the run.
    if (powerCommandsEnabled)
        powerCommandsEnabled = setControlBoardPowerCommand(saver_consts::powerCommandFor(new_state));

    // A sweep or calibration that drives the lens keeps it: switching it off or moving it
    // back in the middle would spoil the sweep's measurements.
    const bool lensFree = !theApp.lensBusy;
    if (new_state == ScreenSaverOff) {
        if (lensFree)
            OV5642Camera::enableLiquidLens(static_cast<unsigned>(theApp.lensPosition));
        if (isVisible())
            hide();
    } else if (new_state == ScreenSaverOn) {
        if (isHidden())
            show();
        activateWindow();
        raise();
        if (lensFree) {
            // A lens that cannot be read keeps the position it was stored with.
            bool read = false;
            const unsigned position = OV5642Camera::disableLiquidLens(&read);
            if (read)
                theApp.lensPosition = static_cast<int>(position);
        }
    }
}
