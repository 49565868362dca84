#pragma once
// Settings of the simulated instrument taken from the environment, for runs of
// the whole program as a child process (end-to-end tests, the desktop):
//
//   KESTA_SIM_FAULTS  comma-separated fault switches (faultNames() lists them;
//                     an unknown name is reported on standard error):
//                       <device>-absent, <device>-nack-write, <device>-nack-read
//                                   for sensor, lens, board, pmic, slide
//                       no-pmic     the same as pmic-absent
//                       lens-slow   ten status reads report the old position
//                       lens-firmware-2, board-firmware-2  firmware "2.0.1"
//                       board-wrong-echo  power commands echoed wrongly
//                       i2c-bus0-missing, i2c-bus1-missing, i2c-address-fails
//                       no-camera   /dev/video0 is missing
//                       video-fail-set-format, video-wrong-format,
//                       video-fail-request-buffers, video-no-buffers,
//                       video-five-buffers, video-fail-query-buffer,
//                       video-fail-mmap, video-fail-queue-buffer,
//                       video-fail-stream-on, video-fail-stream-off,
//                       video-no-frames, video-green-frames,
//                       video-pink-frames, video-oversize-frames
//                       video-stall-after-<n>  the stream stalls for good after
//                                   n frames of the run
//                       printer-absent  nothing at the printer's serial port
//                       printer-no-paper  the printer's status answer has its paper
//                                   bit: out of paper, it cannot print
//                       printer-busy    the older name of printer-no-paper
//   KESTA_SIM_TRACE   file that receives the devices' traffic, rewritten every
//                     100 ms while the program runs (and by writeTraceFile(),
//                     which the program calls as it leaves), one event per line:
//                       "i2c <line of SimI2c::traceLines()>"
//                       "cmd <program and arguments>"
//                       "sysfs <device path> <data>"
#include <QString>
#include <QStringList>

namespace sim {

// Applies the variables above; call after sim::install().
void applyEnvironment();

// The names KESTA_SIM_FAULTS knows.
QStringList faultNames();
// Switches on the faults of a comma-separated list; false (and *error says
// which names are unknown and lists the known ones) when a name is unknown.
bool applyFaults(const QString& list, QString* error = nullptr);

// Writes the trace file now (no-op without KESTA_SIM_TRACE).
void writeTraceFile();

}  // namespace sim
