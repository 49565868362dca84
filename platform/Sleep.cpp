/*
 * Sleeps for the requested time divided by a process-wide factor, kept in an atomic so threads can
 * read it while another sets it.
 */
#include "Sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kplat {

namespace {
std::atomic<double> g_divisor{1.0};
}

void sleepMs(unsigned long ms)
{
    const double d = g_divisor.load();
    // With a divisor of 8, 100 ms becomes 12.5 ms; counting in microseconds keeps the fraction.
    const double scaled = d > 1.0 ? static_cast<double>(ms) / d : static_cast<double>(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(scaled * 1000.0)));
}

void setSleepDivisor(double divisor)
{
    // Anything below 1, and NaN too, becomes 1, so waits are never lengthened.
    g_divisor.store(divisor >= 1.0 ? divisor : 1.0);
}

double sleepDivisor()
{
    return g_divisor.load();
}

}  // namespace kplat
