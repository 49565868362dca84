#include "ImReaderWriter.h"

#include "LzwBands.h"

#include <cstring>
#include <mutex>
#include <new>
#include <tiffio.h>
#include <vector>

namespace
{

enum PrivateTag : ttag_t {
    TAG_VERSION = 33600,
    TAG_SERIAL = 33601,
    TAG_CALIBRATION = 33602,
    TAG_PARAMS = 33603,
    TAG_RESULT1 = 33604,
    TAG_RESULT2 = 33605,
};

// The texts are registered as libtiff registers its own ASCII tags (no count
// passed, any length): it writes them with their terminating NUL counted (the
// standard form) and, reading a text whose count leaves the NUL out (as the
// instrument's earlier files hold them), appends one, so every character stays.
// Registered with a passed count, libtiff overwrites the last character with the
// NUL instead ("1.2.3" read back as "1.2."). The numbers pass their count with
// the value (32-bit count).
TIFFFieldInfo xtiffFieldInfo[] = {
    {TAG_VERSION, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char *>("OrbixVersion")},
    {TAG_SERIAL, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char *>("OrbixSerial")},
    {TAG_CALIBRATION, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char *>("OrbixCalibration")},
    {TAG_PARAMS, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_FLOAT, FIELD_CUSTOM, 1, 1, const_cast<char *>("OrbixParams")},
    {TAG_RESULT1, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_FLOAT, FIELD_CUSTOM, 1, 1,
     const_cast<char *>("OrbixCountingResult1")},
    {TAG_RESULT2, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_LONG, FIELD_CUSTOM, 1, 1,
     const_cast<char *>("OrbixCountingResult2")},
};

// The extender that was installed before ours. TagExtender calls it so that tags registered by
// other code in the process keep working.
TIFFExtendProc g_parentExtender = nullptr;

// libtiff calls this for each file it opens, so the private tags are known before the first
// directory is read. That is why registerTagExtender has to run ahead of TIFFOpen.
void TagExtender(TIFF *tif)
{
    TIFFMergeFieldInfo(tif, xtiffFieldInfo, sizeof(xtiffFieldInfo) / sizeof(xtiffFieldInfo[0]));
    if (g_parentExtender)
        g_parentExtender(tif);
}

// Installed once per process: installing it again would make it its own parent.
void registerTagExtender()
{
    static std::once_flag once;
    std::call_once(once, [] { g_parentExtender = TIFFSetTagExtender(TagExtender); });
}

// 0 and 1 are this class's own short codes; other values pass through as TIFF codes. LZW can thus
// be asked for as 1 or as 5. TIFF's own code 1 means no compression, which has to be requested as
// 0 here.
uint16_t compressionCode(int compression)
{
    if (compression == 0)
        return COMPRESSION_NONE;
    if (compression == 1)
        return COMPRESSION_LZW;
    return static_cast<uint16_t>(compression);
}

// libtiff counts the text's terminating NUL itself.
bool setText(TIFF *tif, ttag_t tag, const char *text)
{
    return TIFFSetField(tif, tag, text ? text : "") == 1;
}

// The text of an ASCII tag, empty when absent; libtiff hands it out terminated.
std::string getText(TIFF *tif, ttag_t tag)
{
    const char *value = nullptr;
    if (TIFFGetField(tif, tag, &value) != 1 || !value)
        return std::string();
    return std::string(value);
}

// Values of a FLOAT/LONG tag when it holds exactly `expected` of them.
template <typename T> const T *getArray(TIFF *tif, ttag_t tag, uint32_t expected)
{
    uint32_t count = 0;
    const T *value = nullptr;
    // The pointer returned leads into libtiff's memory, so callers copy the values before they
    // change the directory or close the file. T has to match the type registered for the tag; only
    // the count is compared here.
    if (TIFFGetField(tif, tag, &count, &value) != 1 || !value || count != expected)
        return nullptr;
    return value;
}

// Lets the many early returns below close the file without a call of their own.
struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

bool checkedImageSize(int width, int height)
{
    // The product is taken in 64 bits, because 65536 x 65536 already overflows an int.
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= ImReaderWriter::kMaxPixels;
}

} // namespace

ImReaderWriter::ImReaderWriter() = default;
ImReaderWriter::~ImReaderWriter() = default;

void ImReaderWriter::setCountedResults(float totalMantissa, int totalExponent, float liveMantissa, int liveExponent,
                                       float deadMantissa, int deadExponent, float viability, float averageSize,
                                       int dilutionFactor, int totalNumber, int liveNumber, int deadNumber,
                                       float spareA, int spareB, int spareC, float spareD, int spareE, int spareF)
{
    // The slot order is part of the file format: getCountingResults and files already written
    // depend on it. The integer spares are stored as B, E, C, F, not in alphabetical order. The
    // dilution factor comes in as an int but is kept as a float in slot 5, and getCountingResults
    // hands it back as a float.
    const float r1[8] = {totalMantissa, liveMantissa, deadMantissa,
                         viability,     averageSize,  static_cast<float>(dilutionFactor),
                         spareA,        spareD};
    const int32_t r2[10] = {totalExponent, liveExponent, deadExponent, totalNumber, liveNumber,
                            deadNumber,    spareB,       spareE,       spareC,      spareF};
    std::memcpy(m_result1, r1, sizeof m_result1);
    std::memcpy(m_result2, r2, sizeof m_result2);
}

void ImReaderWriter::getCountingResults(float &totalMantissa, int &totalExponent, float &liveMantissa,
                                        int &liveExponent, float &deadMantissa, int &deadExponent, float &viability,
                                        float &averageSize, float &dilutionFactor, int &totalNumber, int &liveNumber,
                                        int &deadNumber, float &spareA, int &spareB, int &spareC, float &spareD,
                                        int &spareE, int &spareF)
{
    totalMantissa = m_result1[0];
    liveMantissa = m_result1[1];
    deadMantissa = m_result1[2];
    viability = m_result1[3];
    averageSize = m_result1[4];
    dilutionFactor = m_result1[5];
    spareA = m_result1[6];
    spareD = m_result1[7];
    totalExponent = m_result2[0];
    liveExponent = m_result2[1];
    deadExponent = m_result2[2];
    totalNumber = m_result2[3];
    liveNumber = m_result2[4];
    deadNumber = m_result2[5];
    spareB = m_result2[6];
    spareE = m_result2[7];
    spareC = m_result2[8];
    spareF = m_result2[9];
}

bool ImReaderWriter::allocate(int width, int height)
{
    // The old image is released first, so two full frames are never held by this object at once.
    // The size stays 0 x 0 if the new allocation fails. Callers check the dimensions beforehand,
    // as nothing here guards the multiplication.
    m_buf.reset();
    m_width = m_height = 0;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    m_buf.reset(new (std::nothrow) unsigned char[bytes]);
    if (!m_buf)
        return false;
    m_width = width;
    m_height = height;
    return true;
}

bool ImReaderWriter::_writeTiff(std::string path, unsigned char *rgb, std::string description, int compression,
                                const char *version, const char *serial, const char *calibration, float param1,
                                float param2, float param3, float param4, int width, int height)
{
    const float params[4] = {param1, param2, param3, param4};
    // This overload passes a description; the next one passes a null pointer, which makes
    // writeImage leave the description tag out.
    return writeImage(path, rgb, &description, compression, version, serial, calibration, params, width, height, true);
}

bool ImReaderWriter::_writeTiff(std::string path, unsigned char *rgb, int compression, const char *version,
                                const char *serial, const char *calibration, float param1, float param2, float param3,
                                float param4, int width, int height)
{
    const float params[4] = {param1, param2, param3, param4};
    return writeImage(path, rgb, nullptr, compression, version, serial, calibration, params, width, height, true);
}

int ImReaderWriter::_writeQcTiff(std::string path, unsigned char *rgb, int compression, const char *version,
                                 const char *serial, const char *calibration, float param1, float param2, float param3,
                                 float param4, int width, int height)
{
    const float params[4] = {param1, param2, param3, param4};
    // The last argument turns off the counting results, the thumbnail and the copy into m_buf, so
    // an image loaded earlier stays in place.
    return writeImage(path, rgb, nullptr, compression, version, serial, calibration, params, width, height, false) ? 1
                                                                                                                   : 0;
}

// The steps depend on their order: the layout tags come before the pixels, the private tags before
// the thumbnail, and the flush at the end. Each failure returns at once, and TiffFile closes the
// file.
bool ImReaderWriter::writeImage(const std::string &path, const unsigned char *rgb, const std::string *description,
                                int compression, const char *version, const char *serial, const char *calibration,
                                const float params[4], int width, int height, bool instrumentFile)
{
    // One strip holds the whole image; its byte count must fit libtiff's signed size.
    if (!rgb || width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * 3 > INT32_MAX)
        return false;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;

    const unsigned char *pixels = rgb;
    if (instrumentFile) {
        if (!allocate(width, height))
            return false;
    }

    registerTagExtender();
    TiffFile tif(TIFFOpen(path.c_str(), "w"));
    if (!tif)
        return false;
    if (instrumentFile) {
        // _writeThumbnail samples its pixels from this copy once the main image has been written.
        std::memcpy(m_buf.get(), rgb, bytes);
        pixels = m_buf.get();
    }

    TIFF *t = tif.get();
    // libtiff needs the layout before it accepts pixel data. Rows per strip equals the height,
    // which makes the whole image strip 0, the only strip written below. A 2592x1944 image is one
    // strip of 15116544 bytes before compression.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1 &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1 &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, compressionCode(compression)) == 1 &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height)) == 1;
    if (ok && description)
        ok = TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description->c_str()) == 1;
    if (!ok)
        return false;
    // The comparison uses the translated code, so 1 and 5 both take this branch.
    if (compressionCode(compression) == COMPRESSION_LZW) {
        // The full frame's strip compressed in bands on all cores: the same
        // pixels for every reader, in a fraction of libtiff's one-thread time.
        std::vector<unsigned char> strip = lzw::encodeStrip(pixels, bytes, lzw::bandsFor(bytes));
        // The data is compressed already, so it goes out as a raw strip. TIFFWriteEncodedStrip
        // would run it through the LZW codec a second time.
        if (TIFFWriteRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
            return false;
    } else if (TIFFWriteEncodedStrip(t, 0, const_cast<unsigned char *>(pixels), static_cast<tmsize_t>(bytes)) < 0) {
        // libtiff does not modify the data it encodes (no predictor is used).
        return false;
    }

    // These tags may follow the pixel data because their entries in xtiffFieldInfo allow changes
    // after writing has begun. libtiff stores them when it writes the directory.
    ok = setText(t, TAG_VERSION, version) && setText(t, TAG_SERIAL, serial) &&
         setText(t, TAG_CALIBRATION, calibration) && TIFFSetField(t, TAG_PARAMS, static_cast<uint32_t>(4), params) == 1;
    if (ok && instrumentFile) {
        uint32_t r2[10];
        for (int i = 0; i < 10; ++i)
            r2[i] = static_cast<uint32_t>(m_result2[i]); // LONG in the file; the bits of negative numbers survive
        // The counts 8 and 10 are the ones readPrivateTags insists on. If an array grows, both
        // places have to change together, and files with the old count will then read as zeros.
        ok = TIFFSetField(t, TAG_RESULT1, static_cast<uint32_t>(8), m_result1) == 1 &&
             TIFFSetField(t, TAG_RESULT2, static_cast<uint32_t>(10), r2) == 1;
    }
    if (!ok)
        return false;
    // This has to come after the last tag of the main image, because _writeThumbnail starts by
    // closing that directory.
    if (instrumentFile && !_writeThumbnail(t, kThumbnailWidth, kThumbnailHeight, width, height))
        return false;
    // Close writes the last directory but reports nothing: flush first to learn
    // about a full or pulled stick.
    return TIFFFlush(t) == 1;
}

bool ImReaderWriter::_writeThumbnail(TIFF *tif, int thumbWidth, int thumbHeight, int imageWidth, int imageHeight)
{
    // The pixels come from m_buf, so the size passed in has to be the size allocate recorded;
    // otherwise the row offsets below would be wrong.
    if (!tif || !m_buf || thumbWidth <= 0 || thumbHeight <= 0 || imageWidth != m_width || imageHeight != m_height)
        return false;
    // Writes out the main image's directory and starts an empty one. The fields set from here on
    // describe the thumbnail, and none carry over from the first directory.
    if (TIFFWriteDirectory(tif) != 1)
        return false;
    if (TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(thumbWidth)) != 1 ||
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(thumbHeight)) != 1 ||
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) != 1 ||
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) != 1 ||
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 1 ||
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) != 1)
        return false;

    // Every (image / thumbnail)-th pixel in integers: every 27th of a 2592x1944 image.
    const int stepX = imageWidth / thumbWidth;
    // Rounding down keeps the last sample inside the image. For 100 pixels and a thumbnail of 30
    // the step is 3 and the last sample is pixel 87; the remaining pixels are not used.
    const int stepY = imageHeight / thumbHeight;
    std::vector<unsigned char> row(static_cast<size_t>(thumbWidth) * 3);
    for (int y = 0; y < thumbHeight; ++y) {
        // The cast comes first so that the whole product is computed as size_t rather than int.
        const unsigned char *src = m_buf.get() + static_cast<size_t>(y) * stepY * imageWidth * 3;
        for (int x = 0; x < thumbWidth; ++x) {
            const unsigned char *p = src + static_cast<size_t>(x) * stepX * 3;
            row[x * 3 + 0] = p[0];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[2];
        }
        // Rows go out in ascending order, as libtiff requires for compressed data.
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) != 1)
            return false;
    }
    // The thumbnail's directory is still pending at this point; TIFFFlush in writeImage writes it.
    return true;
}

// Reads from whichever directory is current, so it must be called while the first one is selected,
// where writeImage puts these tags. A tag that is absent or has another count replaces the old
// value with an empty text or zeros.
void ImReaderWriter::readPrivateTags(TIFF *tif)
{
    m_version = getText(tif, TAG_VERSION);
    m_serial = getText(tif, TAG_SERIAL);
    m_calibration = getText(tif, TAG_CALIBRATION);

    if (const float *p = getArray<float>(tif, TAG_PARAMS, 4))
        std::memcpy(m_params, p, sizeof m_params);
    else
        std::memset(m_params, 0, sizeof m_params);

    // What the file does not hold is zeroed, so nothing of the previous file stays
    // (the dilution factor included).
    if (const float *r1 = getArray<float>(tif, TAG_RESULT1, 8))
        std::memcpy(m_result1, r1, sizeof m_result1);
    else
        std::memset(m_result1, 0, sizeof m_result1);

    if (const uint32_t *r2 = getArray<uint32_t>(tif, TAG_RESULT2, 10)) {
        // Undoes the unsigned conversion made for writing: -3 is stored as 4294967293 and becomes
        // -3 again.
        for (int i = 0; i < 10; ++i)
            m_result2[i] = static_cast<int32_t>(r2[i]);
    } else {
        std::memset(m_result2, 0, sizeof m_result2);
        // Slot 5 is the dilution factor. Without the integer results it reads as 0 even when the
        // file has the float results, whose other seven values are kept.
        m_result1[5] = 0.0f;
    }
}

unsigned char *ImReaderWriter::imread(std::string path)
{
    registerTagExtender();
    // Set to 1 up front and cleared on each failure path, so it matches whether a pointer is
    // returned.
    m_readStatus = 1;
    TiffFile tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        m_readStatus = 0;
        return nullptr;
    }
    TIFF *t = tif.get();
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    // The order of the tests matters: both sizes are held to INT32_MAX before they are cast to int
    // for checkedImageSize. Tiled files are refused because the rows are read with
    // TIFFReadScanline. The scanline size must be exactly three bytes per pixel, since libtiff
    // writes that many bytes into each row of the buffer.
    const bool layout =
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) == 1 &&
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits) == 1 && TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 &&
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression) == 1 &&
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar) == 1 && bits == 8 && samples == 3 &&
        planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(t) && width <= INT32_MAX && height <= INT32_MAX &&
        checkedImageSize(static_cast<int>(width), static_cast<int>(height)) &&
        TIFFScanlineSize64(t) == static_cast<uint64_t>(width) * 3;
    // When the layout is refused, allocate does not run and the earlier image stays. Once allocate
    // has run, that image is gone, even if a row fails to read later.
    if (!layout || !allocate(static_cast<int>(width), static_cast<int>(height))) {
        m_readStatus = 0;
        return nullptr;
    }

    // Done before the pixels, so the texts and results already belong to the new file if a row
    // then fails.
    readPrivateTags(t);

    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, m_buf.get() + y * rowBytes, y, 0) < 0) {
            m_readStatus = 0;
            return nullptr;
        }
    }
    // The object keeps ownership of the buffer. The pointer is valid until the next imread or
    // instrument write, or until the object is destroyed.
    return m_buf.get();
}

const unsigned char *ImReaderWriter::_readThumbnail(std::string path)
{
    registerTagExtender();
    TiffFile tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return nullptr;
    TIFF *t = tif.get();
    if (TIFFSetDirectory(t, 0) != 1)
        return nullptr;
    // The private tags are in the first directory, so they are read before moving on to the
    // second. They are updated even when the file turns out to have no thumbnail and nullptr is
    // returned.
    readPrivateTags(t);

    if (TIFFSetDirectory(t, 1) != 1)
        return nullptr;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, planar = 0, extraCount = 0;
    const uint16_t *extraTypes = nullptr;
    // m_thumbnail has a fixed size, so a larger second image is refused here instead of being
    // scaled.
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        width == 0 || height == 0 || width > kThumbnailWidth || height > kThumbnailHeight)
        return nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) != 1)
        extraCount = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    // Exactly one extra sample is taken as alpha, and the file must then have at least four
    // samples per pixel. With any other number of extra samples the pixels are treated as opaque.
    const bool alpha = extraCount == 1;
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(t) || samples < (alpha ? 4 : 3) ||
        TIFFScanlineSize64(t) != static_cast<uint64_t>(width) * samples)
        return nullptr;

    // Cleared only after every check on the format, so a refused file leaves the previous
    // thumbnail in place. The size stays 0 x 0 until all rows have been read.
    std::memset(m_thumbnail, 0, sizeof m_thumbnail);
    m_thumbWidth = m_thumbHeight = 0;
    std::vector<unsigned char> row(static_cast<size_t>(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0)
            return nullptr;
        // The row stride is the full kThumbnailWidth whatever the file's width is. A smaller
        // thumbnail sits in the top left corner, with zero bytes to its right and below it.
        unsigned char *out = m_thumbnail + static_cast<size_t>(y) * kThumbnailWidth * 4;
        const unsigned char *p = row.data();
        for (uint32_t x = 0; x < width; ++x, p += samples, out += 4) {
            // Turns the file's R, G, B order into B, G, R, A. p advances by the file's sample
            // count and out by four, so samples beyond the fourth are skipped.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = alpha ? p[3] : 255;
        }
    }
    m_thumbWidth = static_cast<int>(width);
    m_thumbHeight = static_cast<int>(height);
    return m_thumbnail;
}

int ImReaderWriter::getTiffDirectoryCounts(std::string path)
{
    registerTagExtender();
    TiffFile tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return 0;
    // TIFFOpen has loaded the first directory, so this succeeds only if there is a second. The
    // result is a yes or no, not a count: a file with three directories also gives 1, and one that
    // cannot be opened gives 0.
    return TIFFReadDirectory(tif.get()) == 1 ? 1 : 0;
}

void ImReaderWriter::set_basetags(TIFF *tif, int width, int height, int compression)
{
    if (!tif)
        return;
    const uint16_t code = compressionCode(compression);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, code);
    // The predictor tag belongs to the codec and is known to libtiff only after the compression
    // has been set, so this cannot move above that line. It stores each sample as the difference
    // from the same channel of the pixel to its left: 100, 102, 103 become 100, 2, 1. writeImage
    // sets no predictor for its own strips.
    if (code == COMPRESSION_LZW)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
}
