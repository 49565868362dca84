#pragma once

namespace kplat {

// Every wait that stands for hardware settling (sensor power-up, lens moves,
// retry pauses) goes through here. On the instrument it sleeps the full time; the
// simulated instrument may divide it (KESTA_SIM_SPEED) so tests stay fast.
void sleepMs(unsigned long ms);

// Divisor applied by sleepMs (1 = real time). Set by the simulated backend only.
void setSleepDivisor(double divisor);
double sleepDivisor();

}  // namespace kplat
