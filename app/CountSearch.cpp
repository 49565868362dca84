#include "CountSearch.h"

#include "IniReaderWriter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kcount {

unsigned clampExposure(long long exposure)
{
    return unsigned(std::clamp<long long>(exposure, kExposureMin, kExposureMax));
}

// Draws a straight line through both samples and solves it for 160. With 1000 giving 140 and 1256
// giving 172, the slope is 0.125, the intercept 15 and the result (160 - 15) / 0.125 = 1160.
unsigned interpolateExposure(unsigned e1, int m1, unsigned e2, int m2)
{
    const unsigned lo = std::min(e1, e2), hi = std::max(e1, e2);
    // (Eh, Mh) is the sample with the higher mean.
    const bool firstHigher = m1 >= m2;
    const double eh = firstHigher ? e1 : e2, mh = firstHigher ? m1 : m2;
    const double el = firstHigher ? e2 : e1, ml = firstHigher ? m2 : m1;
    // Equal exposures or equal means give no usable slope, so the sample nearer to 160 is taken,
    // e1 on a tie.
    if (eh == el || mh == ml)
        return clampExposure(std::abs(m1 - kExposureTarget) <= std::abs(m2 - kExposureTarget) ? e1 : e2);
    const double slope = (mh - ml) / (eh - el);
    const double result = (kExposureTarget - (mh - eh * slope)) / slope;
    if (!std::isfinite(result))
        return clampExposure(e1);
    const double kept = std::clamp(result, double(lo), double(hi));
    return clampExposure((long long)kept);
}

ExposureResult searchExposure(unsigned e0, const std::function<bool(unsigned)>& setExposure,
                              const std::function<bool(int&)>& measure)
{
    ExposureResult r;
    long long e = e0;
    int d = 0;
    int s = 0;
    int k = 0;
    bool limit = false;
    unsigned limitExposure = 0;
    unsigned result = clampExposure(e0);
    for (;;) {
        // d and s are still 0 on the first pass, so the clamped e0 is measured first.
        e = clampExposure(e + d * s);
        if (!setExposure(unsigned(e)))
            return r;
        int m = 0;
        if (!measure(m))
            return r;
        r.samples.push_back({unsigned(e), m});
        if (std::abs(m - kExposureTarget) <= kExposureTolerance) {
            result = unsigned(e);
            break;
        }
        if (d == 0) {
            d = m > kExposureTarget ? -1 : 1;
        } else if ((d > 0 && m > kExposureTarget) || (d < 0 && m < kExposureTarget)) {
            // d is nonzero here, so an earlier sample exists, and its mean lies on the other side
            // of 160.
            const ExposureSample& prev = r.samples[r.samples.size() - 2];
            result = interpolateExposure(prev.exposure, prev.mean, unsigned(e), m);
            break;
        } else if (std::abs(k) == 9) {
            limit = true;
            limitExposure = unsigned(e);
        }
        // Means within the tolerance have already left the loop, so the short step serves 120 to
        // 154.
        s = (m >= 120 && m <= kExposureTarget) ? 256 : 768;
        k += d;
        // d never turns round, so k counts the samples: the tenth finds k at 9 or -9, records its
        // exposure as the limit and ends the search here.
        if (k < -9 || k > 9) {
            result = limit ? limitExposure : unsigned(e);
            break;
        }
    }
    // An interpolated exposure is returned without having been set or measured here.
    r.ok = true;
    r.exposure = result;
    r.exposure5M = result / 4;
    return r;
}

int clampLens(long long position)
{
    return int(std::clamp<long long>(position, kLensMin, kLensMax));
}

FocusResult sweepFocus(int lensCenter, const std::function<bool(int)>& moveLens,
                       const std::function<bool(double&)>& measure)
{
    FocusResult r;
    if (!moveLens(clampLens((long long)lensCenter + kSweepStart)))
        return r;
    for (int n = 0; n < kSweepSamples; ++n) {
        double value = 0.0;
        if (!measure(value))
            return r;
        r.values.push_back(value);
        r.samples = n + 1;
        // Of two equal values the later one becomes the peak.
        if (value >= r.best) {
            r.best = value;
            r.bestIndex = n;
        } else if (n > 6 && value < r.best - 50.0) {
            break;
        }
        // The next sample's position (after the last sample this is one step past the sweep).
        if (n + 1 < kSweepSamples && !moveLens(clampLens((long long)lensCenter + kSweepStart + kSweepStep * (n + 1))))
            return r;
    }
    // The lens settles one step past the sample that measured best: that is where the sweep's
    // motion lands it on the instrument.
    r.finalPosition = r.best == 0.0 ? clampLens(lensCenter)
                                     : clampLens((long long)lensCenter - 250 + kSweepStep * r.bestIndex);
    // With a centre of 2000 and the best at index 7, measured at 2050, this moves to 2100. If no
    // value rose above 0, the lens returns to the centre.
    if (!moveLens(r.finalPosition))
        return r;
    r.ok = true;
    return r;
}

bool writeAutoExposureIni(const std::string& autoExposureIni, const std::string& customCalIni, unsigned exposure5M)
{
    const QString target = QString::fromStdString(autoExposureIni);
    char high[8], low[8];
    std::snprintf(high, sizeof high, "0x%02X", (exposure5M >> 8) & 0xFF);
    std::snprintf(low, sizeof low, "0x%02X", exposure5M & 0xFF);
    const std::vector<kio::ProfileEntry> exposure = {{"5M", "0x3501", high}, {"5M", "0x3502", low}};
    // The first count's file is the custom calibration file with its exposure: copy and keys
    // land as one replace, so no cut leaves a copy holding the custom file's exposure.
    return kio::rewriteProfileFile(target, [&](QByteArray& text) {
        if (!QFileInfo::exists(target)) {
            QFile source(QString::fromStdString(customCalIni));
            if (!source.open(QIODevice::ReadOnly))
                return false;
            text = source.readAll();
            // A short read would give a mode-2 camera without gain or white balance.
            if (text.isEmpty() || text.size() != source.size())
                return false;
        }
        text = kio::withIniValues(text, exposure);
        return true;
    });
}

}  // namespace kcount
