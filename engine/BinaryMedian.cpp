/*
 * Filters a binary mask by counting instead of sorting: each row first gets its set pixels per
 * column, then each output pixel adds three neighbouring column counts.
 */
#include "BinaryMedian.h"

#include <algorithm>
#include <vector>

namespace Corvane {

void binaryMedian3x3(const cv::Mat& src, cv::Mat& dst)
{
    CV_Assert(src.type() == CV_8UC1);
    // A separate output lets src and dst be the same mask, as in the brightfield count.
    cv::Mat out(src.size(), CV_8UC1);
    const int rows = src.rows;
    const int cols = src.cols;
    std::vector<int> column(static_cast<size_t>(cols) + 2);
    for (int y = 0; y < rows; ++y) {
        const uchar* a = src.ptr<uchar>(std::max(y - 1, 0));
        const uchar* b = src.ptr<uchar>(y);
        const uchar* c = src.ptr<uchar>(std::min(y + 1, rows - 1));
        // column[x + 1]: set pixels of column x over the three rows; the edges repeat.
        for (int x = 0; x < cols; ++x)
            column[static_cast<size_t>(x) + 1] = (a[x] != 0) + (b[x] != 0) + (c[x] != 0);
        column[0] = column[1];
        column[static_cast<size_t>(cols) + 1] = column[static_cast<size_t>(cols)];
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x) {
            const size_t k = static_cast<size_t>(x);
            // A lone set corner pixel is repeated into four of the nine places, 2 + 2 + 0 = 4, and
            // is cleared.
            o[x] = column[k] + column[k + 1] + column[k + 2] >= 5 ? 255 : 0;
        }
    }
    dst = out;
}

}  // namespace Corvane
