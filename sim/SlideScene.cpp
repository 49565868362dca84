#include "SlideScene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// A drawn disc or debris bit, as seen by the placement test.
struct Footprint {
    cv::Point2f centre;
    float radius;
    int group;  // clump index or -1: members of one clump may overlap each other
};

// Uniform grid over the frame so that the placement test only looks at nearby footprints.
class PlacementGrid {
public:
    // The extra column and row take in the remainder of the division and the far edge: a width of
    // 2592 at pitch 32 gives 82 columns, and x = 2592 falls in the last one.
    PlacementGrid(int width, int height, int pitch)
        : pitch_(pitch), cols_(width / pitch + 1), rows_(height / pitch + 1), bins_(cols_ * rows_) {}

    // Each footprint sits in the single bin of its centre, so the search window is widened by the
    // largest radius stored so far. With radius 10, gap 7 and maxRadius_ 12 the reach is 29, and a
    // centre at x = 100 looks at columns 2 to 4. Discs exactly gap apart count as clear.
    bool isClear(cv::Point2f c, float radius, float gap, int group) const {
        const float reach = radius + gap + maxRadius_;
        const int x0 = std::max(0, int((c.x - reach) / pitch_));
        const int x1 = std::min(cols_ - 1, int((c.x + reach) / pitch_));
        const int y0 = std::max(0, int((c.y - reach) / pitch_));
        const int y1 = std::min(rows_ - 1, int((c.y + reach) / pitch_));
        for (int by = y0; by <= y1; ++by) {
            for (int bx = x0; bx <= x1; ++bx) {
                for (const Footprint& f : bins_[by * cols_ + bx]) {
                    if (group >= 0 && f.group == group)
                        continue;
                    const float dx = f.centre.x - c.x, dy = f.centre.y - c.y;
                    const float need = f.radius + radius + gap;
                    if (dx * dx + dy * dy < need * need)
                        return false;
                }
            }
        }
        return true;
    }

    // maxRadius_ has to grow with the stored footprints; otherwise isClear would miss a large
    // neighbour whose centre lies some bins away.
    void add(const Footprint& f) {
        const int bx = std::min(cols_ - 1, std::max(0, int(f.centre.x / pitch_)));
        const int by = std::min(rows_ - 1, std::max(0, int(f.centre.y / pitch_)));
        bins_[by * cols_ + bx].push_back(f);
        maxRadius_ = std::max(maxRadius_, f.radius);
    }

private:
    // Members are initialised in declaration order, and bins_ is sized from cols_ and rows_, so
    // these must stay ahead of it.
    int pitch_, cols_, rows_;
    std::vector<std::vector<Footprint>> bins_;
    float maxRadius_ = 0;
};

// Per-channel transmittance (R, G, B) of the slide; the frame is background x transmittance.
using Plane = cv::Mat_<cv::Vec3f>;

float smoothStep(float edge0, float edge1, float x) {
    // Equal or reversed edges become a hard step, which also avoids a division by zero.
    if (edge1 <= edge0)
        return x < edge0 ? 0.f : 1.f;
    const float t = std::min(1.f, std::max(0.f, (x - edge0) / (edge1 - edge0)));
    // Flat at both ends: for edges 9.5 and 10.5, x = 10.25 gives t = 0.75 and a result of 0.84.
    return t * t * (3.f - 2.f * t);
}

// Gaussian blur of the transmittance, written out here rather than taken from OpenCV, whose code
// is chosen by CPU (on amd64 with fused multiply-adds), so that its sums round otherwise on the
// instrument's board; the same seed must give the same slide there (this file is built without
// contracted multiply-adds for that reason). Separable, the taps summed in one order, mirrored at
// the edges without repeating the edge pixel, a kernel of 8 sigma + 1 taps (as OpenCV's).
void gaussianBlur(Plane& t, double sigma) {
    const int half = (int(std::lround(sigma * 8.0 + 1.0)) | 1) / 2;
    std::vector<float> w(size_t(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += std::exp(-0.5 * (i / sigma) * (i / sigma));
    for (int i = -half; i <= half; ++i)
        w[size_t(i + half)] = float(std::exp(-0.5 * (i / sigma) * (i / sigma)) / sum);
    const int cols = t.cols, rows = t.rows;
    auto mirror = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; };
    Plane across(rows, cols);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const cv::Vec3f* in = t[y];
            cv::Vec3f* out = across[y];
            for (int x = 0; x < cols; ++x) {
                cv::Vec3f acc(0.f, 0.f, 0.f);
                for (int j = -half; j <= half; ++j)
                    acc += in[mirror(x + j, cols)] * w[size_t(j + half)];
                out[x] = acc;
            }
        }
    });
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            cv::Vec3f* out = t[y];
            for (int x = 0; x < cols; ++x) {
                cv::Vec3f acc(0.f, 0.f, 0.f);
                for (int j = -half; j <= half; ++j)
                    acc += across[mirror(y + j, rows)][x] * w[size_t(j + half)];
                out[x] = acc;
            }
        }
    });
}

// Bright centre radius of a live cell; the ring outside it stays wide enough to survive blur
// and the engine's 3x3 median as one closed outline.
float liveCentreRadius(float r) {
    // The ring takes 36% of the radius but at least 2.8 pixels: r = 10 leaves a centre of 6.4, r =
    // 6 one of 3.2.
    return r - std::max(0.36f * r, 2.8f);
}

// Paints objects by multiplying into the shared transmittance plane, so overlapping objects darken
// each other as stacked absorbers would. Grey levels are divided by background here because the
// lighting step multiplies by it again. It holds references, so the plane and the generator must
// outlive it.
struct Drawer {
    Plane& t;
    cv::RNG& rng;
    double background;

    cv::Rect box(cv::Point2f c, float reach) const {
        // The 3 extra pixels make up for the floor and the truncated width. Clipping to the frame
        // lets the drawing loops index rows unchecked; an object wholly outside gives an empty box
        // and draws nothing.
        cv::Rect b(int(std::floor(c.x - reach)), int(std::floor(c.y - reach)), int(2 * reach) + 3,
                   int(2 * reach) + 3);
        return b & cv::Rect(0, 0, t.cols, t.rows);
    }

    // Live cell: bright centre (the stain is kept out), dark refractive ring, faint halo outside.
    void liveCell(cv::Point2f c, float r) {
        // The centre is brighter than the medium, so its transmittance exceeds 1: at background
        // 160 the level is 188 less up to 6, about 1.14 to 1.18. The cap of 194 leaves headroom
        // below 255 for tint and noise.
        const float centreLevel =
            float(std::min(background + 28.0, 194.0) - rng.uniform(0.0, 6.0));
        const float ringLevel = float(14.0 + rng.uniform(0.0, 8.0));
        const float tc = centreLevel / float(background);
        const float tr = ringLevel / float(background);
        const float inner = liveCentreRadius(r);
        // The reach of r + 3 has to cover the halo, which ends at r + 2.5.
        const cv::Rect b = box(c, r + 3);
        for (int y = b.y; y < b.y + b.height; ++y) {
            cv::Vec3f* row = t[y];
            for (int x = b.x; x < b.x + b.width; ++x) {
                const float d = std::hypot(x - c.x, y - c.y);
                float v;
                if (d < r + 0.5f) {
                    // Going outwards, the level falls from centre to ring around the inner radius,
                    // then the next line fades the ring into the medium over one pixel so the
                    // outline is anti-aliased.
                    const float core = tc + (tr - tc) * smoothStep(inner - 1.0f, inner + 0.5f, d);
                    v = core + (1.f - core) * smoothStep(r - 0.5f, r + 0.5f, d);
                } else {
                    v = 1.f + 0.05f * (1.f - smoothStep(r + 0.5f, r + 2.5f, d));
                }
                row[x] = row[x].mul(cv::Vec3f(v, v, v));
            }
        }
    }

    // Dead cell: stained through, blue passes the stain best; slightly darker rim, mottled inside.
    void deadCell(cv::Point2f c, float r) {
        // At background 160 a level of 48 gives g = 0.3 and a stain of 0.24, 0.3 and 0.51 in R, G
        // and B.
        const float g = float(rng.uniform(40.0, 55.0)) / float(background);
        const cv::Vec3f stain(0.8f * g, g, std::min(1.f, 1.7f * g));
        const cv::Rect b = box(c, r + 1);
        for (int y = b.y; y < b.y + b.height; ++y) {
            cv::Vec3f* row = t[y];
            for (int x = b.x; x < b.x + b.width; ++x) {
                const float d = std::hypot(x - c.x, y - c.y);
                if (d >= r + 0.5f)
                    continue;
                const float u = d / r;
                // The shade runs from 1.04 at the centre to 0.92 at the rim, with up to 6% of
                // random mottling. This draws one random number per pixel inside the disc, so the
                // cell's size and position affect all later draws.
                const float shade = (0.92f + 0.12f * (1.f - u * u)) * float(rng.uniform(0.94, 1.06));
                const float edge = smoothStep(r - 0.5f, r + 0.5f, d);
                for (int k = 0; k < 3; ++k) {
                    const float in = std::min(1.f, stain[k] * shade);
                    row[x][k] *= in + (1.f - in) * edge;
                }
            }
        }
    }

    // Debris: an irregular star-shaped bit, outline radius interpolated between random vertices.
    void debris(cv::Point2f c, float extent, float level) {
        // The upper bound is exclusive, so there are 5 to 7 vertices. Their radii never exceed
        // extent, which is what the placement test reserved.
        const int n = rng.uniform(5, 8);
        std::vector<float> radii(n);
        for (float& v : radii)
            v = extent * float(rng.uniform(0.45, 1.0));
        const float phase = float(rng.uniform(0.0, 2 * CV_PI));
        const float tv = level / float(background);
        const cv::Rect b = box(c, extent + 1);
        for (int y = b.y; y < b.y + b.height; ++y) {
            cv::Vec3f* row = t[y];
            for (int x = b.x; x < b.x + b.width; ++x) {
                const float dx = x - c.x, dy = y - c.y;
                const float d = std::hypot(dx, dy);
                // The angle is expressed in vertex steps: with 6 vertices and no phase, 90 degrees
                // gives 1.5, halfway between vertices 1 and 2. The next line wraps it into one
                // turn, as atan2 also returns negative angles.
                float a = (std::atan2(dy, dx) + phase) / float(2 * CV_PI) * float(n);
                a -= std::floor(a / float(n)) * float(n);
                // The modulo covers a rounding result of exactly n, which belongs to vertex 0.
                const int i0 = int(a) % n;
                const float f = a - std::floor(a);
                const float edgeR = radii[i0] * (1.f - f) + radii[(i0 + 1) % n] * f;
                if (d >= edgeR + 0.5f)
                    continue;
                const float v = tv + (1.f - tv) * smoothStep(edgeR - 0.5f, edgeR + 0.5f, d);
                row[x] = row[x].mul(cv::Vec3f(v, v, v * 1.02f));
            }
        }
    }
};

// Members of one clump keep their bright live centres free of a neighbour's ring.
float clumpSpacing(const CellTruth& a, const CellTruth& b) {
    // Returns the smallest centre distance allowed. Two dead cells of radius 10 may come as close
    // as 15.6; two live ones need 10 + 6.4 + 1.5 = 17.9, so that each disc stays 1.5 pixels clear
    // of the other's bright centre.
    float need = 0.78f * (a.radius + b.radius);
    if (a.live)
        need = std::max(need, b.radius + liveCentreRadius(a.radius) + 1.5f);
    if (b.live)
        need = std::max(need, a.radius + liveCentreRadius(b.radius) + 1.5f);
    return need;
}

// A clump must show up as one outline with one bright hole per live member and no other hole
// (four cells in a ring could enclose a patch of background, which would read as a live cell).
bool clumpOutlineIsClean(const std::vector<CellTruth>& members, ClumpTruth& outline) {
    // Draws the clump as a small binary mask and counts its contours. The outline's radius and
    // roundness are written only when the clump is accepted.
    cv::Rect2f extent;
    for (const CellTruth& m : members) {
        const cv::Rect2f b(m.centre.x - m.radius, m.centre.y - m.radius, 2 * m.radius, 2 * m.radius);
        // The first box replaces the empty start rectangle instead of being merged with it, so the
        // point (0, 0) cannot stretch the extent.
        extent = extent.area() > 0 ? (extent | b) : b;
    }
    // The border of background keeps the outline off the edge of the mask.
    const cv::Point2f origin(std::floor(extent.x) - 2, std::floor(extent.y) - 2);
    cv::Mat mask = cv::Mat::zeros(int(extent.height) + 6, int(extent.width) + 6, CV_8U);
    constexpr int shift = 4;  // sub-pixel circle centres
    auto fixed = [&](cv::Point2f c) {
        // Coordinates are in sixteenths of a pixel: an offset of 3.25 becomes 52.
        return cv::Point(int(std::lround((c.x - origin.x) * (1 << shift))),
                         int(std::lround((c.y - origin.y) * (1 << shift))));
    };
    int live = 0;
    for (const CellTruth& m : members)
        cv::circle(mask, fixed(m.centre), int(m.radius * (1 << shift)), 255, -1, cv::LINE_8, shift);
    // The holes are cut in a second pass, after all discs are filled; in a single pass a later
    // disc could cover the hole of an earlier member.
    for (const CellTruth& m : members) {
        if (!m.live)
            continue;
        ++live;
        const float inner = liveCentreRadius(m.radius) - 0.5f;
        cv::circle(mask, fixed(m.centre), int(inner * (1 << shift)), 0, -1, cv::LINE_8, shift);
    }
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_CCOMP gives two levels: outer outlines have no parent (entry 3 is negative), holes
    // point to their outline.
    cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    int outer = 0, holes = 0, outerIndex = -1;
    for (size_t i = 0; i < hierarchy.size(); ++i) {
        if (hierarchy[i][3] < 0) {
            ++outer;
            outerIndex = int(i);
        } else {
            ++holes;
        }
    }
    // More than one outer contour means the clump falls apart; too many holes mean an enclosed
    // gap, too few that a bright centre was lost or merged.
    if (outer != 1 || holes != live)
        return false;
    cv::Point2f centre;
    cv::minEnclosingCircle(contours[outerIndex], centre, outline.radius);
    const cv::Size2f box = cv::minAreaRect(contours[outerIndex]).size;
    const float longSide = std::max(box.width, box.height);
    // Short side over long side in percent, truncated: a 24 by 32 box gives 75.
    outline.roundness = longSide > 0 ? int(100.0 * (std::min(box.width, box.height) / longSide)) : 0;
    return true;
}

}  // namespace

SlideScene generateSlide(const SlideParams& p) {
    SlideScene scene;
    cv::RNG rng(p.seed ? p.seed : 0x9E3779B9u);
    const int width = std::max(16, p.width), height = std::max(16, p.height);
    const float minR = float(std::max(1.0, std::min(p.minRadius, p.maxRadius)));
    const float maxR = float(std::max(1.0, std::max(p.minRadius, p.maxRadius)));
    const float gap = float(4.0 + 2.0 * std::max(0.0, p.blurSigma));
    const float margin = 4.f + float(std::max(0.0, p.blurSigma));

    const int total = std::max(0, p.cellCount);
    const int liveWanted = int(std::lround(total * std::min(1.0, std::max(0.0, p.liveShare))));
    const int clumpedWanted = int(std::lround(total * std::min(1.0, std::max(0.0, p.clumpShare))));

    // Live or dead for each cell, an exact share in shuffled order.
    std::vector<char> liveFlags(total, 0);
    std::fill(liveFlags.begin(), liveFlags.begin() + liveWanted, 1);
    for (int i = total - 1; i > 0; --i)
        std::swap(liveFlags[i], liveFlags[rng.uniform(0, i + 1)]);
    int nextFlag = 0;

    // Clump sizes of 2 to 4 adding up to the clumped share.
    std::vector<int> clumpSizes;
    for (int left = clumpedWanted >= 2 ? clumpedWanted : 0; left > 0;) {
        int size = std::min(left, rng.uniform(2, 5));
        if (left - size == 1)
            size = size < 4 ? size + 1 : size - 1;
        clumpSizes.push_back(size);
        left -= size;
    }

    PlacementGrid grid(width, height, 32);
    // x before y, in two statements: the order in which the arguments of one call are evaluated
    // is left open in C++ (GCC takes y first on amd64 and x first on armhf), and the same seed
    // must give the same slide on the instrument's board.
    auto randomPoint = [&](float reach) {
        const float x = float(rng.uniform(double(reach), double(width - reach)));
        const float y = float(rng.uniform(double(reach), double(height - reach)));
        return cv::Point2f(x, y);
    };
    auto inFrame = [&](cv::Point2f c, float r) {
        return c.x - r - margin >= 0 && c.y - r - margin >= 0 && c.x + r + margin <= width &&
               c.y + r + margin <= height;
    };

    // Clumps first: they need the most room.
    for (int size : clumpSizes) {
        std::vector<CellTruth> members(size);
        for (CellTruth& m : members) {
            m.radius = float(rng.uniform(double(minR), double(maxR)));
            m.live = liveFlags[nextFlag++] != 0;
        }
        const int group = int(scene.clumps.size());
        ClumpTruth clump;
        bool placed = false;
        for (int attempt = 0; attempt < 100 && !placed; ++attempt) {
            members[0].centre = randomPoint(members[0].radius + margin + 1);
            if (!grid.isClear(members[0].centre, members[0].radius, gap, -1))
                continue;
            placed = true;
            for (int k = 1; k < size && placed; ++k) {
                bool fitted = false;
                for (int tries = 0; tries < 40 && !fitted; ++tries) {
                    const CellTruth& anchor = members[rng.uniform(0, k)];
                    const double angle = rng.uniform(0.0, 2 * CV_PI);
                    float dist = clumpSpacing(anchor, members[k]);
                    dist += float(rng.uniform(0.0, 0.08)) * (anchor.radius + members[k].radius);
                    if (dist >= 0.95f * (anchor.radius + members[k].radius))
                        continue;  // must overlap to form one outline
                    members[k].centre = anchor.centre + cv::Point2f(float(dist * std::cos(angle)),
                                                                    float(dist * std::sin(angle)));
                    fitted = inFrame(members[k].centre, members[k].radius) &&
                             grid.isClear(members[k].centre, members[k].radius, gap, -1);
                    for (int j = 0; j < k && fitted; ++j) {
                        const cv::Point2f d = members[j].centre - members[k].centre;
                        fitted = std::hypot(d.x, d.y) >= clumpSpacing(members[j], members[k]);
                    }
                }
                placed = fitted;
            }
            placed = placed && clumpOutlineIsClean(members, clump);
        }
        if (!placed)
            continue;
        for (CellTruth& m : members) {
            m.clump = group;
            clump.cells.push_back(int(scene.cells.size()));
            (m.live ? clump.live : clump.dead)++;
            grid.add({m.centre, m.radius, group});
            scene.cells.push_back(m);
        }
        scene.clumps.push_back(clump);
    }

    // Cells on their own.
    while (nextFlag < total) {
        CellTruth cell;
        cell.radius = float(rng.uniform(double(minR), double(maxR)));
        cell.live = liveFlags[nextFlag++] != 0;
        for (int attempt = 0; attempt < 200; ++attempt) {
            cell.centre = randomPoint(cell.radius + margin);
            if (grid.isClear(cell.centre, cell.radius, gap, -1)) {
                grid.add({cell.centre, cell.radius, -1});
                scene.cells.push_back(cell);
                break;
            }
        }
    }

    // Debris: half dark specks too small for any size gate, half pale flakes above the threshold.
    for (int i = 0; i < std::max(0, p.debrisCount); ++i) {
        DebrisTruth bit;
        bit.dark = rng.uniform(0, 2) == 0;
        bit.extent = bit.dark ? float(rng.uniform(1.2, 2.3)) : float(rng.uniform(3.0, 8.0));
        for (int attempt = 0; attempt < 200; ++attempt) {
            bit.centre = randomPoint(bit.extent + margin);
            if (grid.isClear(bit.centre, bit.extent, gap, -1)) {
                grid.add({bit.centre, bit.extent, -1});
                scene.debris.push_back(bit);
                break;
            }
        }
    }

    // Render the transmittance of the slide, then light it, blur it and add sensor noise.
    Plane t(height, width, cv::Vec3f(1.f, 1.f, 1.f));
    Drawer draw{t, rng, p.backgroundLevel};
    for (const CellTruth& c : scene.cells) {
        if (c.live)
            draw.liveCell(c.centre, c.radius);
        else
            draw.deadCell(c.centre, c.radius);
    }
    for (const DebrisTruth& d : scene.debris) {
        const float level = d.dark ? float(rng.uniform(40.0, 70.0)) : float(rng.uniform(115.0, 136.0));
        draw.debris(d.centre, d.extent, level);
    }

    if (p.blurSigma > 0)
        gaussianBlur(t, p.blurSigma);

    // Light the slide: a slightly bluish stained medium, illumination falling off by 4% towards
    // the corners. Sensor noise comes from one table of normal deviates read at a random offset per
    // row, which keeps a full frame fast; the rows are then independent and done in parallel.
    const int tableSize = 1 << 20;
    cv::Mat_<float> noiseTable(1, tableSize + 3 * width);
    if (p.noiseSigma > 0)
        rng.fill(noiseTable, cv::RNG::NORMAL, 0.0, p.noiseSigma);
    else
        noiseTable = 0.f;
    std::vector<int> rowOffset(height);
    for (int& o : rowOffset)
        o = rng.uniform(0, tableSize);

    scene.rgb.create(height, width, CV_8UC3);
    const cv::Vec3f tint(0.93f, 1.f, 1.04f);
    const float cx = width / 2.f, cy = height / 2.f, norm = 1.f / (cx * cx + cy * cy);
    const float bg = float(p.backgroundLevel);
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec3f* in = t[y];
            const float* noise = noiseTable[0] + rowOffset[y];
            cv::Vec3b* out = scene.rgb.ptr<cv::Vec3b>(y);
            const float dy2 = (y + 0.5f - cy) * (y + 0.5f - cy);
            for (int x = 0; x < width; ++x) {
                const float dx = x + 0.5f - cx;
                const float light = bg * (1.f - 0.04f * (dx * dx + dy2) * norm);
                for (int k = 0; k < 3; ++k)
                    out[x][k] = cv::saturate_cast<uchar>(in[x][k] * tint[k] * light + noise[3 * x + k]);
            }
        }
    });

    // Ground truth totals.
    for (const CellTruth& c : scene.cells) {
        (c.live ? scene.liveCells : scene.deadCells)++;
        scene.darkObjects += c.clump < 0 ? 1 : 0;
    }
    scene.darkObjects += int(scene.clumps.size());
    for (const DebrisTruth& d : scene.debris)
        scene.darkObjects += d.dark ? 1 : 0;
    return scene;
}

namespace {

// The counting routine's centre test on the stained outline of the frame round `centre`, within
// `reach` pixels of it: the outline is the routine's object mask there (grey levels 95 and below
// in the green plane, 3x3 median), its enclosing circle (c, R) gives the centre circle of
// max(1, trunc(trunc(R) x factor)) pixels round c's whole pixel. True when the test calls it live.
bool centreTestCallsLive(const cv::Mat& rgb, cv::Point2f centre, float reach, const CountGates& g) {
    const cv::Rect box = cv::Rect(int(std::floor(centre.x - reach)), int(std::floor(centre.y - reach)),
                                  int(2 * reach) + 3, int(2 * reach) + 3) &
                         cv::Rect(0, 0, rgb.cols, rgb.rows);
    cv::Mat green;
    cv::extractChannel(rgb(box), green, 1);
    cv::Mat mask;
    cv::threshold(green, mask, 95, 255, cv::THRESH_BINARY_INV);
    cv::medianBlur(mask, mask, 3);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return false;
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    cv::Point2f c;
    float radius = 0;
    cv::minEnclosingCircle(*largest, c, radius);
    cv::Mat outline = cv::Mat::zeros(green.size(), CV_8U);
    cv::drawContours(outline, contours, int(largest - contours.begin()), 255, cv::FILLED);
    cv::Mat inner = cv::Mat::zeros(green.size(), CV_8U);
    cv::circle(inner, cv::Point(int(c.x), int(c.y)), std::max(1, int(float(int(radius)) * g.centreCircleFactor)), 255,
               cv::FILLED);
    const float outlineMean = float(cv::mean(green, outline)[0]);
    return float(cv::mean(green, inner)[0]) > outlineMean * g.brightnessRatio;
}

}  // namespace

ExpectedCount expectedCount(const SlideScene& scene, const CountGates& g) {
    auto passes = [&](float radius) {
        const double size = g.sizeIntercept + g.sizeSlope * (2.0 * radius * g.umPerPixel);
        if (size < 0)
            return false;
        const long s = std::lrint(size);
        return s >= g.minSize && s <= g.maxSize;
    };
    ExpectedCount e;
    // The blurred edge of an outline reaches 1.5 pixels past the drawn radius.
    auto stained = [&](cv::Point2f centre, float radius) {
        (centreTestCallsLive(scene.rgb, centre, radius + 1.5f, g) ? e.live : e.dead)++;
    };
    for (const CellTruth& c : scene.cells) {
        if (c.clump >= 0 || !passes(c.radius))
            continue;
        if (c.live)
            ++e.live;
        else
            stained(c.centre, c.radius);
    }
    for (const ClumpTruth& k : scene.clumps) {
        const bool roundEnough = k.roundness >= g.minRoundness;
        if (k.live >= 2)
            e.live += passes(k.radius / float(k.live)) ? k.live : 0;
        else if (k.live == 1)
            e.live += roundEnough && passes(k.radius) ? 1 : 0;
        else if (!g.declustering)
            e.dead += roundEnough && passes(k.radius) ? 1 : 0;
        else if (passes(k.radius / float(k.dead))) {
            e.deadInDeadClumps += k.dead;
            ++e.deadClumps;
        }
    }
    e.dead += e.deadInDeadClumps;
    return e;
}

cv::Mat defocus(const cv::Mat& frame, double sigma) {
    cv::Mat out;
    // Without blur the result is still a deep copy, so the caller can modify it without touching
    // frame. GaussianBlur could not derive a kernel from a zero size and a zero sigma.
    if (sigma <= 0) {
        frame.copyTo(out);
        return out;
    }
    cv::GaussianBlur(frame, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    return out;
}

}  // namespace sim
