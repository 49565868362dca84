#pragma once
// The printed report on the serial receipt printer (9600 8N1): status request,
// two set-up commands, then the report line by line, paced for the printer.
#include <QByteArray>
#include <QString>
#include <vector>

namespace saving {

enum class PrintResult {
    Printed,
    PortFailed,  // the port does not open or set up, or stops taking bytes
    NoPaper,     // the printer's status has bit 0x04 set: nothing printed
};

// "/dev/ttyS2" on a two-core board (exactly two "cpu*" directories in
// /sys/bus/cpu/devices), else "/dev/ttyS1"; a device path, not yet under the root prefix.
QString printerPort();

// Prints `lines` (printedReportLines) on the printer port. Blocks the calling
// thread for about 150 ms per text line.
PrintResult printReport(const std::vector<QByteArray>& lines);

}  // namespace saving
