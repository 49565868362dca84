#include "VuziZera.h"

#include "Paths.h"

#include <mutex>

// Defined before theApp: both are constructed in this order before main runs.
std::string VUZIZERA_INI;
std::string BFB_CAL_INI;
std::string BFN_CAL_INI;
std::string CUS_CAL_INI;
std::string VUZIZERA_COUNTING_RESULT_CSV;
std::string CUR_CAL_INI;

VuziZeraApp theApp;

void assignGlobalPaths()
{
    VUZIZERA_INI = kplat::path(kpaths::kMainIni);
    BFB_CAL_INI = kplat::path(kpaths::kBfbCalIni);
    BFN_CAL_INI = kplat::path(kpaths::kBfnCalIni);
    CUS_CAL_INI = kplat::path(kpaths::kCusCalIni);
    VUZIZERA_COUNTING_RESULT_CSV = kplat::path(kpaths::kResultsCsv);
}

namespace {
QFont dejaVu(int pointSize)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(pointSize);
    return f;
}
}  // namespace

VuziZeraApp::VuziZeraApp()
    : dateRect(QPoint(625, 42), QPoint(794, 58)),
      protocolRect(QPoint(625, 18), QPoint(794, 34)),
      font10(dejaVu(10)),
      font12(dejaVu(12)),
      font15(dejaVu(15)),
      font20(dejaVu(20)),
      font25(dejaVu(25)),
      font30(dejaVu(30)),
      font35(dejaVu(35))
{
}

// Owns none of the objects it points to.
VuziZeraApp::~VuziZeraApp() = default;

namespace {
// Between the clock's rewrite of the date text and a worker's copy of it.
std::mutex g_dateTextMutex;
}  // namespace

void VuziZeraApp::setDateText(const QString& text)
{
    std::lock_guard<std::mutex> lock(g_dateTextMutex);
    dateText = text;
}

QString VuziZeraApp::dateTextCopy() const
{
    std::lock_guard<std::mutex> lock(g_dateTextMutex);
    return dateText;
}
