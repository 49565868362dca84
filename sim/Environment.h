#pragma once
// Settings of the simulated instrument taken from the environment, for runs of
// the whole program as a child process (end-to-end tests, the desktop):
//
//   KESTA_SIM_FAULTS  comma-separated fault switches:
//                       no-camera   /dev/video0 is missing
//                       no-pmic     the power chip does not answer
//   KESTA_SIM_TRACE   file that receives the devices' traffic, rewritten every
//                     100 ms while the program runs (and by writeTraceFile(),
//                     which the program calls as it leaves), one event per line:
//                       "i2c <line of SimI2c::traceLines()>"
//                       "cmd <program and arguments>"
//                       "sysfs <device path> <data>"
namespace sim {

// Applies the variables above; call after sim::install().
void applyEnvironment();

// Writes the trace file now (no-op without KESTA_SIM_TRACE).
void writeTraceFile();

}  // namespace sim
