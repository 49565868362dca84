#pragma once
#include <cstdint>
#include <memory>
#include <string>

typedef struct tiff TIFF;

// Writes and reads the instrument's TIFF files: directory 0 holds the RGB image
// in one strip, a description and the private tags 33600-33605 (version, serial
// and calibration texts, four instrument constants, the counting results);
// directory 1 holds a 96x72 RGB thumbnail. lensbench writes the same format
// without description, results and thumbnail (_writeQcTiff).
//
// Files come from the USB stick, so the readers check the layout before touching
// pixels: 8 bits, 3 (thumbnail: 3 or more) contiguous samples per pixel, the
// scanline size, and an image no larger than the sensor's full frame.
class ImReaderWriter
{
  public:
    static constexpr int kThumbnailWidth = 96;
    static constexpr int kThumbnailHeight = 72;
    static constexpr int kThumbnailBytes = kThumbnailWidth * kThumbnailHeight * 4;
    // Largest image imread accepts, in pixels: the 2592x1944 full frame.
    static constexpr int64_t kMaxPixels = 2592LL * 1944LL;

    ImReaderWriter();
    ~ImReaderWriter();
    ImReaderWriter(const ImReaderWriter &) = delete;
    ImReaderWriter &operator=(const ImReaderWriter &) = delete;

    // Stores the results for the next _writeTiff (tags 33604 and 33605).
    void setCountedResults(float totalMantissa, int totalExponent, float liveMantissa, int liveExponent,
                           float deadMantissa, int deadExponent, float viability, float averageSize, int dilutionFactor,
                           int totalNumber, int liveNumber, int deadNumber, float spareA, int spareB, int spareC,
                           float spareD, int spareE, int spareF);
    // The results stored or last read, in the order of setCountedResults.
    void getCountingResults(float &totalMantissa, int &totalExponent, float &liveMantissa, int &liveExponent,
                            float &deadMantissa, int &deadExponent, float &viability, float &averageSize,
                            float &dilutionFactor, int &totalNumber, int &liveNumber, int &deadNumber, float &spareA,
                            int &spareB, int &spareC, float &spareD, int &spareE, int &spareF);

    // kesta's image file: copies the width x height RGB pixels into the object's
    // buffer, writes directory 0 with the description and all six private tags,
    // and the thumbnail directory. Compression 0 = none, 1 = LZW, other = TIFF code.
    bool _writeTiff(std::string path, unsigned char *rgb, std::string description, int compression, const char *version,
                    const char *serial, const char *calibration, float param1, float param2, float param3, float param4,
                    int width, int height);
    // The same file without the description (tag 270).
    bool _writeTiff(std::string path, unsigned char *rgb, int compression, const char *version, const char *serial,
                    const char *calibration, float param1, float param2, float param3, float param4, int width,
                    int height);
    // lensbench's image file: one directory, the caller's pixels written directly,
    // tags 33600-33603 only, no description, no results, no thumbnail. 1 = written, 0 = failed.
    int _writeQcTiff(std::string path, unsigned char *rgb, int compression, const char *version, const char *serial,
                     const char *calibration, float param1, float param2, float param3, float param4, int width,
                     int height);

    // Finishes the current directory and writes a thumbWidth x thumbHeight
    // directory sampled from the object's buffer (every image/thumb-th pixel).
    bool _writeThumbnail(TIFF *tif, int thumbWidth, int thumbHeight, int imageWidth, int imageHeight);

    // Reads a whole image (8-bit RGB, 3 samples) into the object's buffer and its
    // private tags into the object; null when the file is missing or not such an image.
    // imageWidth()/imageHeight() give its size.
    unsigned char *imread(std::string path);
    // Reads the private tags of directory 0 and the thumbnail of directory 1 (at most
    // 96x72) as BGRA, rows of 96 pixels; null without a usable thumbnail.
    // thumbnailWidth()/thumbnailHeight() give its size.
    const unsigned char *_readThumbnail(std::string path);
    // 1 when the file has a second directory, 0 when not or when it cannot be opened.
    int getTiffDirectoryCounts(std::string path);

    unsigned char *getBuf() { return m_buf.get(); }
    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }
    int thumbnailWidth() const { return m_thumbWidth; }
    int thumbnailHeight() const { return m_thumbHeight; }
    int readStatus() const { return m_readStatus; }
    const std::string &versionText() const { return m_version; }
    const std::string &serialText() const { return m_serial; }
    const std::string &calibrationText() const { return m_calibration; }
    const float *params() const { return m_params; }

    // Base tags of an 8-bit RGB directory (LZW with horizontal differencing).
    void set_basetags(TIFF *tif, int width, int height, int compression);

  private:
    bool allocate(int width, int height);
    void readPrivateTags(TIFF *tif);
    bool writeImage(const std::string &path, const unsigned char *rgb, const std::string *description, int compression,
                    const char *version, const char *serial, const char *calibration, const float params[4], int width,
                    int height, bool instrumentFile);

    int m_readStatus = 0;
    std::string m_version;
    std::string m_serial;
    std::string m_calibration;
    float m_params[4] = {};
    float m_result1[8] = {};
    int32_t m_result2[10] = {};
    std::unique_ptr<unsigned char[]> m_buf;
    int m_width = 0;
    int m_height = 0;
    unsigned char m_thumbnail[kThumbnailBytes] = {};
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
};
