#pragma once
// The simulated instrument (KESTA_PLATFORM=sim).
#include <QString>
#include <QStringList>

namespace sim {

// Installs every simulated backend (I2C, sysfs, commands, system log, ...) and sets
// the hardware-settling sleep divisor from KESTA_SIM_SPEED (default 1: real time).
void install();
// Devices only one program talks to.
enum class Extras {
    None,
    ReceiptPrinter,  // the printer at the serial port (SimPrinter.h): kesta prints, lensbench does not
};
// The programs' choice of devices (their main calls it first): the simulated
// instrument when KESTA_PLATFORM selects it, with the settings of Environment.h,
// the extras asked for, and the trace written as the program leaves; else the
// instrument's own.
void installSelectedDevices(Extras extras = Extras::None);
// Returns every simulated device, trace and fault switch to its start state (tests).
void reset();

// System-log lines sent while the simulated instrument is installed, as
// "<priority> <text>" (priority as syslog(3) numbers it, 6 = information).
QStringList syslogLines();

}  // namespace sim
