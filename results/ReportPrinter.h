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

// Prints `lines` (printedReportLines) on the printer port (kplat::printerPort()). Blocks the calling
// thread for about 150 ms per text line.
PrintResult printReport(const std::vector<QByteArray>& lines);

}  // namespace saving
