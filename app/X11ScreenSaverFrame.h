#pragma once
// The black frame that blanks the display while the X screen saver is on. A listener
// thread waits for the XScreenSaver extension's notifications; the frame acts on each
// new state on the GUI thread: controller-board power command, liquid lens off or back
// on at its stored position, frame shown or hidden.
#include "I2CController.h"

#include <QFrame>
#include <QObject>
#include <QThread>
#include <atomic>

struct _XDisplay;

namespace Ui {
class X11ScreenSaverFrame;
}

// Power commands of the controller board for the saver states.
namespace saver_consts {
constexpr unsigned char kPowerSaverOn = 0x20;
constexpr unsigned char kPowerSaverOff = 0x21;
constexpr unsigned char kPowerOther = 0x00;
// The controller board's command for a saver state (0 off, 1 on, other values).
unsigned char powerCommandFor(int state);
// Boards from firmware 2 on are not sent power commands: true for "2.0.1", "10.1.0".
bool firmwareRefusesPowerCommands(const std::string& version);
}  // namespace saver_consts

class X11EventListener : public QObject {
    Q_OBJECT
public:
    X11EventListener(_XDisplay* display, int eventBase);
    // Ends the listening loop within its 1 s wait.
    void stop() { stopRequested = true; }

signals:
    void sigXssEvent(int new_state);

public slots:
    void slotStartListenning();

private:
    _XDisplay* display;
    int eventBase;
    std::atomic<bool> stopRequested{false};
};

class X11ScreenSaverFrame : public QFrame {
    Q_OBJECT
public:
    explicit X11ScreenSaverFrame(QWidget* parent = nullptr);
    ~X11ScreenSaverFrame() override;

    // 0 registered, -1 without display, -2 without the screen-saver extension.
    int registerXssEvent();
    // The saver state of the default screen's root window; -1 without display or extension.
    int getXssState();
    // Up to 3 attempts; true when the board echoed the command.
    bool setControlBoardPowerCommand(unsigned char command);
    bool powerCommandsOn() const { return powerCommandsEnabled; }

public slots:
    void slotXssEvent(int new_state);

private:
    QThread listenerThread;
    void* info = nullptr;  // XScreenSaverInfo
    int eventBase = 0;
    _XDisplay* display = nullptr;
    int xssState = 0;
    I2CController controller;
    bool powerCommandsEnabled = true;
    Ui::X11ScreenSaverFrame* ui = nullptr;
    X11EventListener* listener = nullptr;
};
