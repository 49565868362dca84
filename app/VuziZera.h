#pragma once
// The application object theApp: the shared blackboard of kesta (long-lived
// objects, settings read at start-up, header texts, fonts, the last count's
// results) and the process-wide file paths.
#include <QFont>
#include <QRect>
#include <QString>
#include <atomic>
#include <string>

class ImReaderWriter;
class CSVReaderWriter;
class HomeDlg;
class CountDlg;
class ReviewDlg;
class ProtocolDlg;
class SetupDlg;
class OV5642Camera;
class InitDlg;
class MediaMonitor;
namespace Corvane {
class CellCounter;
}

// Process-wide file paths, assigned by assignGlobalPaths() (main) to the
// instrument paths under the root prefix. CUR_CAL_INI stays empty until the
// camera is first opened.
extern std::string VUZIZERA_INI;
extern std::string BFB_CAL_INI;
extern std::string BFN_CAL_INI;
extern std::string CUS_CAL_INI;
extern std::string VUZIZERA_COUNTING_RESULT_CSV;
extern std::string CUR_CAL_INI;

// Instrument paths of the files above and of the launcher's files.
namespace kpaths {
inline constexpr const char* kMainIni = "/root/Kesta/Kesta.ini";
inline constexpr const char* kBfbCalIni = "/root/Kesta/Calibration_BFB.ini";
inline constexpr const char* kBfnCalIni = "/root/Kesta/Calibration_BFN.ini";
inline constexpr const char* kCusCalIni = "/root/Kesta/Calibration_CUS.ini";
inline constexpr const char* kResultsCsv = "/root/Kesta/Kesta_CountingResult.csv";
inline constexpr const char* kLauncherDir = "/root/Tovi";
inline constexpr const char* kLauncherName = "rivirorod";
inline constexpr const char* kShellModeIni = "/root/Tovi/RiviRorod.ini";
}  // namespace kpaths

// Sets VUZIZERA_INI, BFB_CAL_INI, BFN_CAL_INI, CUS_CAL_INI and
// VUZIZERA_COUNTING_RESULT_CSV.
void assignGlobalPaths();

class VuziZeraApp {
public:
    VuziZeraApp();
    ~VuziZeraApp();
    VuziZeraApp(const VuziZeraApp&) = delete;
    VuziZeraApp& operator=(const VuziZeraApp&) = delete;

    ImReaderWriter* imReaderWriter = nullptr;
    CSVReaderWriter* csvReaderWriter = nullptr;
    HomeDlg* homeDlg = nullptr;
    CountDlg* countDlg = nullptr;
    ReviewDlg* reviewDlg = nullptr;      // while the review screen runs
    ProtocolDlg* protocolDlg = nullptr;  // while the protocol screen runs
    SetupDlg* setupDlg = nullptr;        // while the setup screen runs
    OV5642Camera* camera = nullptr;
    Corvane::CellCounter* cellCounter = nullptr;
    InitDlg* initDlg = nullptr;
    MediaMonitor* mediaMonitor = nullptr;
    QRect dateRect;
    // The header's date text. The GUI thread sets it (the clock) through setDateText
    // and reads it as it stands; a worker thread takes its copy with dateTextCopy().
    QString dateText;
    void setDateText(const QString& text);
    QString dateTextCopy() const;
    QRect protocolRect;
    QString protocolName;
    // 0 home, 1 count, 2 review (image page), 3 protocol, 4 setup, 5 review (count table)
    int currentScreen = 0;
    QString calibrationValueText;
    QString lensCenterText;
    QString serialNumber;
    QString softwareVersion;
    float volumeFactor = 0.0f;
    float volumeOffset = 0.0f;
    float lensMagnification = 0.0f;
    float pixelSizeOffset = 0.0f;
    int countingOption = 0;  // 0 with trypan blue, 1 without
    QString softwareUpdateTime;
    QString calibrationUpdateTime;
    QString autofocusUpdateTime;
    QFont font10;
    QFont font12;
    QFont font15;
    QFont font20;
    QFont font25;
    QFont font30;
    QFont font35;
    // Result block of the last count (live and dead values -1 without trypan blue).
    float totalMantissa = 0.0f;
    int totalExponent = 0;
    int totalNumber = 0;
    float liveMantissa = 0.0f;
    int liveExponent = 0;
    int liveNumber = 0;
    float deadMantissa = 0.0f;
    int deadExponent = 0;
    int deadNumber = 0;
    float viability = 0.0f;
    float averageSize = 0.0f;
    int dilutionFactor = 0;
    int gateMinSize = 0;
    int gateMaxSize = 0;
    QString countProtocolName;
    // dilution factor, noise reduction, live-cell detection, roundness,
    // minimum cell size, maximum cell size, declustering level
    int countParameters[7] = {0, 0, 0, 0, 0, 0, 0};
    int lensCenter = 0;
    int lensPosition = 0;
    // Read by the screen saver's listener thread.
    std::atomic<bool> leaveToShell{false};
    bool autofocusOn = false;
    bool withTrypanBlue = false;
    bool autoExposure = false;
    // Set while a lens sweep (the count's focus sweep, the setup screens' sweep
    // and lens reads) talks to the lens microcontroller; the screen saver leaves
    // the lens alone meanwhile, so its enable/disable cannot land between a
    // sweep's position write and read-back, nor switch the lens off under it.
    std::atomic<bool> lensBusy{false};
};

extern VuziZeraApp theApp;

// Marks the lens as in use (theApp.lensBusy) for the life of the scope; scopes nest.
class LensBusyScope {
public:
    LensBusyScope()
        : previous_(theApp.lensBusy.exchange(true))
    {
    }
    ~LensBusyScope() { theApp.lensBusy = previous_; }
    LensBusyScope(const LensBusyScope&) = delete;
    LensBusyScope& operator=(const LensBusyScope&) = delete;

private:
    bool previous_;
};
