#include "ReportPrinter.h"

#include "Paths.h"
#include "Serial.h"
#include "Sleep.h"

namespace saving {

namespace {

// Time the printer gets to take one write: at 9600 baud a report line leaves in
// about 50 ms; a printer that takes nothing for this long is not printing.
constexpr int kWriteBoundMs = 2000;
// How long the printer has to answer the status request.
constexpr int kStatusWaitMs = 150;
// Pause before each line feed: lets the printer print the previous line.
constexpr unsigned long kLinePauseMs = 150;
constexpr int kPaperBit = 0x04;

}  // namespace

PrintResult printReport(const std::vector<QByteArray>& lines)
{
    kplat::SerialPort port;
    if (!port.open(kplat::path(kplat::printerPort())) || !port.setRaw9600())
        return PrintResult::PortFailed;

    auto send = [&](const QByteArray& bytes) { return port.writeAll(bytes.constData(), bytes.size(), kWriteBoundMs); };
    if (!send(QByteArray("\x1b\x76", 2)))
        return PrintResult::PortFailed;
    const int status = port.readByte(kStatusWaitMs);  // no answer: ready
    if (status >= 0 && (status & kPaperBit))
        return PrintResult::NoPaper;
    if (!send(QByteArray("\x1b\x25\x01", 3)) || !send(QByteArray("\x1b\x33\x09", 3)))
        return PrintResult::PortFailed;

    const QByteArray lf("\n");
    for (const QByteArray& text : lines) {
        if (!text.isEmpty()) {
            if (!send(text))
                return PrintResult::PortFailed;
            kplat::sleepMs(kLinePauseMs);
        }
        if (!send(lf))
            return PrintResult::PortFailed;
    }
    return PrintResult::Printed;
}

}  // namespace saving
