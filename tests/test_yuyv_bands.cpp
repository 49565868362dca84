// The banded YUYV-to-RGB24 conversion of getFrame gives exactly the bytes of the one-call
// libswscale conversion, for every frame size of the camera and for sizes that do not split evenly.
#include "OV5642Camera.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

class YuyvBands : public ::testing::TestWithParam<Size> {};

TEST_P(YuyvBands, SameBytesAsOneCall)
{
    const Size s = GetParam();
    std::vector<unsigned char> yuyv(size_t(s.width) * s.height * 2);
    std::mt19937 rng(uint32_t(s.width * 7919 + s.height));
    for (auto& b : yuyv)
        b = static_cast<unsigned char>(rng() & 0xFF);
    std::vector<unsigned char> banded(size_t(s.width) * s.height * 3, 1), single(banded.size(), 2);
    sws_yuv2rgb24(s.width, s.height, yuyv.data(), banded.data());
    sws_yuv2rgb24_single(s.width, s.height, yuyv.data(), single.data());
    ASSERT_EQ(banded, single);
    // Again with the kept contexts, on other content.
    for (auto& b : yuyv)
        b = static_cast<unsigned char>(255 - b);
    sws_yuv2rgb24(s.width, s.height, yuyv.data(), banded.data());
    sws_yuv2rgb24_single(s.width, s.height, yuyv.data(), single.data());
    EXPECT_EQ(banded, single);
}

INSTANTIATE_TEST_SUITE_P(Sizes, YuyvBands,
                         ::testing::Values(Size{2592, 1944}, Size{1280, 960}, Size{640, 480}, Size{2592, 1001},
                                           Size{64, 3}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
