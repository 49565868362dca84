// Tag circles in parallel, byte for byte as drawn one after the other.
//
// The frame is cut into tiles. A circle that lies wholly inside one tile is drawn by that tile's
// worker, in list order, straight onto the overlay with its own coordinates (no sub-image, so
// clipping and rounding are those of the serial drawing). The remaining circles (those crossing
// a tile edge) and every later circle that may overlap one of them are drawn afterwards, again in
// list order: for each pixel the last circle in the list that touches it is then also the last
// one drawn. That remainder is drawn the same way on shifted tiles, and what is left after a few
// rounds is drawn one by one.
#include "TagDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Corvane {

namespace {

constexpr int kRounds = 3;           // tile layouts tried before drawing the rest one by one
constexpr size_t kMinParallel = 64;  // below this many circles the tiles cost more than they save

void drawOne(cv::Mat& image, const TagCircle& tag, int thickness)
{
    cv::circle(image, tag.centre, tag.radius, tag.colour, thickness, cv::LINE_8);
}

struct Box {
    int x0, y0, x1, y1;  // inclusive
    bool overlaps(const Box& o) const
    {
        return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
    }
};

// Coarse grid over the frame to find the earlier remainder circles near a circle quickly.
class BoxGrid {
public:
    BoxGrid(int cols, int rows, int cell) : m_cell(cell)
    {
        m_gx = std::max(1, (cols + cell - 1) / cell);
        m_gy = std::max(1, (rows + cell - 1) / cell);
        m_cells.resize(static_cast<size_t>(m_gx) * m_gy);
    }
    bool overlapsAny(const Box& b) const
    {
        int cx0, cy0, cx1, cy1;
        range(b, cx0, cy0, cx1, cy1);
        for (int gy = cy0; gy <= cy1; ++gy)
            for (int gx = cx0; gx <= cx1; ++gx)
                for (const Box& o : m_cells[static_cast<size_t>(gy) * m_gx + gx])
                    if (o.overlaps(b))
                        return true;
        return false;
    }
    void add(const Box& b)
    {
        int cx0, cy0, cx1, cy1;
        range(b, cx0, cy0, cx1, cy1);
        for (int gy = cy0; gy <= cy1; ++gy)
            for (int gx = cx0; gx <= cx1; ++gx)
                m_cells[static_cast<size_t>(gy) * m_gx + gx].push_back(b);
    }

private:
    void range(const Box& b, int& cx0, int& cy0, int& cx1, int& cy1) const
    {
        cx0 = std::clamp(b.x0 / m_cell, 0, m_gx - 1);
        cx1 = std::clamp(b.x1 / m_cell, 0, m_gx - 1);
        cy0 = std::clamp(b.y0 / m_cell, 0, m_gy - 1);
        cy1 = std::clamp(b.y1 / m_cell, 0, m_gy - 1);
    }
    int m_cell;
    int m_gx = 1;
    int m_gy = 1;
    std::vector<std::vector<Box> > m_cells;
};

void drawInOrder(cv::Mat& image, const std::vector<TagCircle>& tags, const std::vector<int>& order,
                 int thickness)
{
    for (int k : order)
        drawOne(image, tags[k], thickness);
}

void drawTiled(cv::Mat& image, const std::vector<TagCircle>& tags, const std::vector<int>& order,
               int thickness, int round)
{
    // As many tiles as cores (one round is then one tile per core), as square as that allows:
    // fewer circles cross the edges of square tiles than of long bands of the same area.
    const int workers = std::max(2, cv::getNumThreads());
    int tilesX = workers;
    int tilesY = 1;
    double bestShape = -1;
    for (int ty = 1; ty <= workers; ++ty) {
        const int tx = workers / ty;
        const double w = static_cast<double>(image.cols) / tx;
        const double h = static_cast<double>(image.rows) / ty;
        const double shape = std::min(w, h) / std::max(w, h) + tx * ty;  // count first, then shape
        if (shape > bestShape) {
            bestShape = shape;
            tilesX = tx;
            tilesY = ty;
        }
    }
    const int tileW = (image.cols + tilesX - 1) / tilesX;
    const int tileH = (image.rows + tilesY - 1) / tilesY;
    if (round >= kRounds || order.size() < kMinParallel || tileW < 8 || tileH < 8) {
        drawInOrder(image, tags, order, thickness);
        return;
    }
    // Each round shifts the tile edges, so that circles on the edges of one layout lie inside a
    // tile of the next. With a shift there is one more tile column and row.
    const int offX = (tileW * round) / kRounds;
    const int offY = (tileH * round) / kRounds;
    const int columns = tilesX + 1;
    auto tileOf = [&](int x, int y) {
        const int tx = std::clamp((x + offX) / tileW, 0, tilesX);  // x + offX >= 0 inside the frame
        const int ty = std::clamp((y + offY) / tileH, 0, tilesY);
        return ty * columns + tx;
    };

    std::vector<std::vector<int> > perTile(static_cast<size_t>(columns) * (tilesY + 1));
    std::vector<int> rest;
    BoxGrid restBoxes(image.cols, image.rows, 64);
    for (int k : order) {
        const TagCircle& t = tags[k];
        // Every pixel the circle may set lies within this margin of its centre.
        const int m = t.radius + std::abs(thickness) + 2;
        const Box box{t.centre.x - m, t.centre.y - m, t.centre.x + m, t.centre.y + m};
        const int left = std::max(box.x0, 0);
        const int right = std::min(box.x1, image.cols - 1);
        const int top = std::max(box.y0, 0);
        const int bottom = std::min(box.y1, image.rows - 1);
        if (left > right || top > bottom)
            continue;  // wholly outside the frame: draws nothing
        const int tile = tileOf(left, top);
        if (tile != tileOf(right, bottom) || restBoxes.overlapsAny(box)) {
            rest.push_back(k);
            restBoxes.add(box);
        } else {
            perTile[static_cast<size_t>(tile)].push_back(k);
        }
    }

    cv::parallel_for_(cv::Range(0, static_cast<int>(perTile.size())), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b)
            drawInOrder(image, tags, perTile[static_cast<size_t>(b)], thickness);
    });
    drawTiled(image, tags, rest, thickness, round + 1);
}

}  // namespace

void drawTagCircles(cv::Mat& image, const std::vector<TagCircle>& tags, int thickness,
                    bool parallel)
{
    std::vector<int> order(tags.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    if (!parallel || image.empty()) {
        drawInOrder(image, tags, order, thickness);
        return;
    }
    drawTiled(image, tags, order, thickness, 0);
}

}  // namespace Corvane
