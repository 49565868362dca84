// The banded LZW strip: whatever the data and the number of bands, libtiff's
// own decoder gives back the same bytes.
#include "LzwBands.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

struct Case {
    const char* name;
    size_t size;
    int kind;  // 0 random, 1 constant, 2 ramp, 3 short repeats, 4 smooth noise
};

// The generator has a fixed seed, so a case yields the same bytes on each run and a failure can be
// repeated.
std::vector<unsigned char> data(const Case& c)
{
    std::vector<unsigned char> d(c.size);
    std::mt19937 rng(7);
    for (size_t i = 0; i < d.size(); ++i) {
        switch (c.kind) {
        case 0: d[i] = static_cast<unsigned char>(rng()); break;
        case 1: d[i] = 200; break;
        case 2: d[i] = static_cast<unsigned char>(i); break;
        // The two halves share the prefix "ab" and then part into c or d, so the encoder meets
        // both long matches and regular breaks in them.
        case 3: d[i] = static_cast<unsigned char>("abcabd"[i % 6]); break;
        // The sum stays between 108 and 152, so the cast to a byte does not wrap.
        default: d[i] = static_cast<unsigned char>(128 + 20 * std::sin(i * 0.001) + (rng() % 5)); break;
        }
    }
    return d;
}

// Writes the strip as a one-row 8-bit image and decodes it with libtiff.
std::vector<unsigned char> decoded(const std::vector<unsigned char>& strip, size_t size)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/s.tif").toStdString();
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(size));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The raw write below bypasses libtiff's own encoder. This tag is what makes the reader choose
    // the LZW decoder for those bytes.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With one row per strip and one row in the image, all the data sits in strip 0.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFWriteRawStrip(t, 0, const_cast<unsigned char*>(strip.data()), static_cast<tmsize_t>(strip.size()));
    // Closing writes the directory, so the file must be closed before it is opened again for
    // reading.
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return {};
    std::vector<unsigned char> out(size + 16, 0xEE);
    const tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(t);
    // A decoding error returns -1 and becomes an empty vector. That cannot equal the input,
    // because each case has at least one byte.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

class LzwBands : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(LzwBands, LibtiffDecodesTheSameBytes)
{
    const Case c = std::get<0>(GetParam());
    const int bands = std::get<1>(GetParam());
    const std::vector<unsigned char> in = data(c);
    const std::vector<unsigned char> strip = lzw::encodeStrip(in.data(), in.size(), bands);
    EXPECT_EQ(decoded(strip, in.size()), in);
}

// The one and two byte inputs are shorter than most of the band counts, and 1000003 bytes divide
// evenly by neither 2, 7 nor 16, so empty or uneven bands are covered too.
const Case kCases[] = {
    {"OneByte", 1, 0},          {"TwoBytes", 2, 2},          {"Random", 300000, 0},
    {"Constant", 2000000, 1},   {"Ramp", 1000003, 2},         {"Repeats", 777777, 3},
    {"SmoothNoise", 3000000, 4},
};

INSTANTIATE_TEST_SUITE_P(Data, LzwBands,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1, 2, 7, 16)),
                         [](const ::testing::TestParamInfo<LzwBands::ParamType>& info) {
                             // Gives names such as Random_7bands, which keeps the 28 combinations
                             // distinct.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bands";
                         });

TEST(LzwBandsFor, AtLeastOneAndOneForSmallStrips)
{
    // Even an empty strip gets one band, so the count is never zero here.
    EXPECT_EQ(lzw::bandsFor(0), 1);
    EXPECT_EQ(lzw::bandsFor(1000), 1);
    EXPECT_GE(lzw::bandsFor(15116544), 1);
    EXPECT_LE(lzw::bandsFor(15116544), 16);
}

}  // namespace
