#pragma once
// The receipt printer on the serial port: a pseudo-terminal whose slave is linked at the
// port kesta prints to (<root>/dev/ttyS1, or ttyS2 on a two-core board: kplat::printerPort()).
// A thread answers it as the printer does:
//   ESC v       the status request: one status byte, 0x00 (ready) or, out of paper, 0x04 (the
//               paper bit: cannot print)
//   ESC % n     set-up commands, taken as commands: they do not reach the paper
//   ESC 3 n
//   any other byte is printed: appended to the paper file <root>/sim/printer.txt as it
//   arrives, so the file holds exactly the report's text and line feeds, print after print.
#include <QString>

#include <memory>

namespace sim {

struct PrinterFaults {
    bool absent = false;  // nothing at the port: it does not open
    bool noPaper = false;  // the status answer sets the paper bit (0x04): the printer cannot print
};

class SimPrinter {
public:
    SimPrinter();
    ~SimPrinter();
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    // Makes the pseudo-terminal, links its slave at the port and starts answering. Absent
    // (a fault), it only removes a link an earlier run left at the port. False, with the
    // reason in *error, when the pseudo-terminal cannot be made or something other than a
    // link is in the way at the port.
    bool start(QString* error = nullptr);
    // Ends the thread and removes the link; the paper file stays.
    void stop();
    bool running() const;

    // No paper takes effect at the next status request; absent stops a running printer.
    void setFaults(const PrinterFaults& faults);
    PrinterFaults faults() const;

    // The port under the root prefix, and the paper file.
    static QString portPath();
    static QString paperFile();

    // Stopped, no faults (tests).
    void reset();

private:
    struct State;
    std::unique_ptr<State> s_;
};

SimPrinter& printer();

}  // namespace sim
