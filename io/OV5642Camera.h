#pragma once
// The instrument's 5-megapixel colour sensor: power line, V4L2 stream with its
// grabber thread (OV5642Camera.cpp), and the sensor registers, calibration files,
// liquid lens and frame tests (OV5642Registers.cpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One sensor register and its value (16-bit register number, value in the low byte).
struct OV5642RegValue {
    unsigned short reg;
    unsigned short value;
};

// The complete 640 x 480 cropped-window initialisation, terminated by {0xFFFF, 0xFFFF}.
extern const OV5642RegValue ov5642_vga_scope_crop_init_reg[];

// Camera-mode record; only width and height are used.
struct OV5642ModeDesc {
    const char* name;  // section name of the calibration files: "VGA", "1280", "5M"
    int width;
    int height;
};

// One memory-mapped V4L2 buffer.
struct OV5642MappedBuffer {
    void* start;
    size_t length;
};

class OV5642Camera {
public:
    // Number of calibration registers kept per mode.
    static constexpr int kCalRegs = 10;
    // I2C endpoints on bus 1.
    static constexpr int kBus = 1;
    static constexpr int kSensorAddress = 0x3C;
    static constexpr int kLensAddress = 0x60;
    // Highest 12-bit lens position.
    static constexpr unsigned kLensMaxPosition = 4095;
    // The camera modes 0, 1, 2 (defined with the register code: the names are the
    // calibration files' section names).
    static const OV5642ModeDesc desc[3];

    // Power the sensor and open /dev/video0. The flag has no further effect.
    explicit OV5642Camera(bool powerUp);
    OV5642Camera();
    // Power line low, GPIO released, /dev/video0 closed.
    virtual ~OV5642Camera();

    OV5642Camera(const OV5642Camera&) = delete;
    OV5642Camera& operator=(const OV5642Camera&) = delete;

    // Stream in `mode` (0 VGA, 1 1280, 2 5M) with the calibration registers of iniPath.
    bool open(int mode, std::string iniPath, bool usePreset);
    bool close();
    // Whether open and close append their failures to the error log (kesta: yes;
    // lensbench reports in its own window only). The standard-error lines stay.
    void setErrorLogging(bool on) { errorLogging = on; }
    // The newest frame as RGB24 (`rgb`, overwritten by the next call that finds a newer frame);
    // null when not open. A frame is converted once: a call that finds the same slot with the
    // same frame in it returns `rgb` as it is. Until the grabber has delivered the first frame of
    // this open the slots hold none: a call waits for it, up to kFirstFrameWaitMs after the open
    // in all, and gets null when it has not come.
    unsigned char* getFrame(bool, unsigned char, unsigned char, unsigned char);
    // Same; first stores the V4L2 buffer index (0..3) of the newest frame in `index`.
    unsigned char* getFrame(unsigned& index, bool, unsigned char, unsigned char, unsigned char);
    // The RGB frame resized to 640x480 (0), 1280x960 (1) or 2592x1944 (2); null otherwise.
    unsigned char* getResizedFrame(unsigned char*, int type);

    // --- sensor registers (I2C 0x3C on bus 1) ---
    bool get(unsigned short reg, unsigned short& value);
    bool set(unsigned short reg, unsigned short value);
    // Writes the first `count` pairs of writeList: count, -1 when a write failed,
    // 0 when the device cannot be opened or addressed.
    int set_registers(unsigned count);
    int getRegIdx(unsigned short reg);
    // Fills the current mode's shadow from a calibration file (nothing is written here).
    bool loadRegisters(std::string iniPath);
    void setCrop(bool crop);

    // --- liquid lens (I2C 0x60 on bus 1); need no camera object ---
    static bool setLiquidLensPosition(unsigned position);
    // A failed read gives 0; callers that must keep a position across it keep their own.
    static bool getLiquidLensPosition(unsigned& position);
    // The position the lens controller last took a command for (false when it has taken none in
    // this program): a lens that reads it back stands where it was sent.
    static bool lastLensTarget(unsigned& position);
    // positionRead (when given) tells whether the position could be read before switching off.
    static unsigned disableLiquidLens(bool* positionRead = nullptr);
    static bool enableLiquidLens(unsigned position);

    // --- frame statistics (frames of the current width and height, 3 bytes per pixel) ---
    void getIntensityMean(unsigned char* rgb, float& m2, float& m1, float& m0);
    void getIntensityMeanStd(unsigned char* rgb, float& m2, float& m1, float& m0,
                             float& s2, float& s1, float& s0);
    void checkGreenPinkBlackImage1(unsigned char* rgb, int& green, int& pink, int& black);
    void checkGreenPinkBlackImage(unsigned char* rgb, int& green, int& pink, int& black);
    // The live view's sensor tests on checkGreenPinkBlackImage1's counts: the black test at the
    // exposure 0x0005, and the colour test at the normal exposure (a sensor whose link fails
    // sends all-zero frames, which convert to green; a stuck one sends pink frames).
    static bool blackTestPasses(int black) { return black >= 800; }
    static bool colourTestPasses(int green, int pink, int black) { return green + pink <= 1 && black <= 800; }
    // The colour test on a frame of the current mode; with `darkAllowed` a black frame passes (a
    // frame taken at a low exposure, as an exposure search takes them). False for no frame.
    bool passesColourTest(unsigned char* rgb, bool darkAllowed);

    // Fields in their declared order.
    unsigned char* slot[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<OV5642MappedBuffer> buffers;
    std::thread grabber;
    std::mutex frameMutex;              // hand-off of slots between grabber and getFrame
    std::condition_variable frameCond;
    int convertingSlot = -1;            // slot getFrame is converting, -1 none (under frameMutex)
    // Which copy of which slot `rgb` holds (under frameMutex): each copy into slot i gets the
    // next number in slotFrame[i]; getFrame converts again only when the newest slot or its
    // number differs from the ones converted last (-1: rgb holds no conversion).
    uint64_t slotFrame[4] = {0, 0, 0, 0};
    int convertedSlot = -1;
    uint64_t convertedFrame = 0;
    int mode = 0;
    int width = 0;
    int height = 0;
    int frameBytes = 0;
    OV5642RegValue shadow[3][kCalRegs] = {};
    unsigned short regAddr[kCalRegs] = {0x3501, 0x3502, 0x350A, 0x350B, 0x3400,
                                        0x3401, 0x3402, 0x3403, 0x3404, 0x3405};
    std::atomic<bool> isOpen{false};
    // Frames the grabber has copied into the slots since the object was made: a consumer that
    // must see a frame taken after some event waits for this to move.
    std::atomic<uint64_t> framesGrabbed{0};
    // Conversions getFrame has made since the object was made (a poll of an unchanged slot
    // makes none).
    std::atomic<uint64_t> framesConverted{0};
    // framesGrabbed when the last open started the grabber, and how long getFrame waits after
    // that open for its first frame (a sensor delivers one within a few frame times).
    static constexpr int kFirstFrameWaitMs = 1000;
    uint64_t framesAtOpen = 0;
    std::chrono::steady_clock::time_point firstFrameDeadline{};
    // Waits until the grabber has copied a frame after `seen` (a value of framesGrabbed) or the
    // camera is closed, at most `ms` milliseconds of real time: frames come at the sensor's
    // pace, which the simulated instrument's shortened hardware waits do not change. A caller
    // that polls getFrame for a new frame waits here between polls, since a poll of a frame
    // already converted returns at once. True when a new frame came.
    bool waitForGrab(uint64_t seen, unsigned ms) const;
    unsigned char* rgb = nullptr;
    int fd = -1;
    unsigned bufferCount = 0;
    std::vector<OV5642RegValue> writeList;
    bool errorLogging = true;
};

// Send the lens enable (true) or disable (false) command.
bool _ll_ctrl(bool on);

// Grabber thread body; `camera` is the OV5642Camera.
void* video_grabber_thread(void* camera);
// YUYV to RGB24 in parallel row bands (contexts kept per frame size); the same bytes as the one-call
// conversion sws_yuv2rgb24_single.
void sws_yuv2rgb24(int width, int height, unsigned char* yuyv, unsigned char* rgb);
// The whole frame through one swscale context made for the call.
void sws_yuv2rgb24_single(int width, int height, const unsigned char* yuyv, unsigned char* rgb);
void ccvt_yuyv_rgb24(int width, int height, const unsigned char* yuyv, unsigned char* out);
void ccvt_yuyv_bgr24(int width, int height, const unsigned char* yuyv, unsigned char* out);
