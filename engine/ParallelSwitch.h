#pragma once
// Switch between the parallel and the serial road of a count.
//
// A count spreads its per-object work and its tag drawing over every core and merges the results
// in contour order, so that objects, histograms, averages and overlay bytes are exactly those of
// the plain serial loop. The serial loop stays in the code as the reference; tests switch to it
// to compare the two byte for byte. Not for use while a count runs.

namespace Corvane {
namespace detail {

void setParallelCounting(bool on);
bool parallelCounting();

}  // namespace detail
}  // namespace Corvane
