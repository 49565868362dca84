#include "SaveJob.h"

#include "CellCounter.h"
#include "CountDlg.h"
#include "VuziZera.h"

#include <cstring>

namespace saving {

namespace {

std::vector<unsigned char> frameCopy(int imageType)
{
    std::vector<unsigned char> out;
    if (!theApp.cellCounter || theApp.cellCounter->getImageSize(2) != static_cast<int>(kFrameBytes))
        return out;
    // The engine's export buffer is reused by its next export: copy at once.
    const unsigned char* data = theApp.cellCounter->getImageData(imageType, false, 2);
    if (data)
        out.assign(data, data + kFrameBytes);
    return out;
}

// The charts of the count screen, rendered here on the GUI thread: they draw
// with the screen's pixmaps, which only the GUI thread may use.
void renderCharts(SaveJob& job)
{
    if (!theApp.countDlg)
        return;
    for (int i = 0; i < 7; ++i) {
        // Each call overwrites the screen's one chart buffer.
        if (const unsigned char* chart = theApp.countDlg->getHist(i))
            job.charts[i].assign(chart, chart + kChartBytes);
    }
}

}  // namespace

SaveJob jobFromApp()
{
    SaveJob job;
    job.values = valuesFromApp();
    job.tagged = frameCopy(11);
    job.raw = frameCopy(19);
    renderCharts(job);
    return job;
}

}  // namespace saving
