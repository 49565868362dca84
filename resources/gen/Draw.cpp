// The one palette and the few drawing helpers every picture is made of, so that
// all screens look like one instrument. Change the look here, never per picture.
#include "Draw.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <map>
#include <vector>

namespace kpics {

namespace {

// ---- palette --------------------------------------------------------------
struct Palette {
    QColor background{0xE9, 0xEE, 0xF3};  // screen body
    QColor header{0x1F, 0x4E, 0x79};      // header and title bands
    QColor headerText{0xFF, 0xFF, 0xFF};
    QColor headerSubtle{0xC9, 0xD8, 0xE8};
    QColor panel{0xFF, 0xFF, 0xFF};
    QColor border{0x9A, 0xA5, 0xB1};  // 1-px panel border
    QColor text{0x1B, 0x26, 0x33};    // dark text on light ground
    QColor footer{0xEE, 0xF2, 0xF6};  // the popup's button row
    QColor primary{0x1C, 0x6B, 0xD0};
    QColor secondary{0x2A, 0x5B, 0x8A};
    QColor destructive{0xB2, 0x45, 0x45};
    QColor neutral{0x66, 0x72, 0x80};
    QColor info{0x1C, 0x6B, 0xD0};
    QColor warning{0xB0, 0x6A, 0x00};
    QColor error{0xB2, 0x36, 0x36};
    QColor disabledText{0x5E, 0x69, 0x75};
};
const Palette pal;

const char* const kFamily = "DejaVu Sans";

QColor toneColour(Tone t)
{
    switch (t) {
    case Tone::Primary: return pal.primary;
    case Tone::Secondary: return pal.secondary;
    case Tone::Destructive: return pal.destructive;
    case Tone::Neutral: return pal.neutral;
    case Tone::Info: return pal.info;
    case Tone::Question: return pal.info;
    case Tone::Warning: return pal.warning;
    case Tone::Error: return pal.error;
    case Tone::Working: return pal.info;
    }
    return pal.primary;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// One shade darker: the pressed fill and the bottom edge of a normal button.
QColor shade(const QColor& c)
{
    return c.darker(128);
}

// Disabled: desaturated and pulled towards the screen ground (about 40 % contrast).
QColor disabledFill(const QColor& c)
{
    const int g = qGray(c.rgb());
    return mix(QColor(g, g, g), pal.background, 0.62);
}

QFont font(qreal pt, bool bold)
{
    QFont f(kFamily);
    f.setPointSizeF(pt);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// ---- text -----------------------------------------------------------------
// Texts that did not fit even at their smallest size (reported by render()).
QStringList* g_overflow = nullptr;
// The point size of every text drawn in the picture, in order (render() keeps them in the
// picture's "Text sizes" text, for the resource test).
QStringList* g_sizes = nullptr;

// The size at which `text` fits `box` in at most `maxLines` lines, wrapped at word
// boundaries: the first from `pt` down to `minPt` in half points (every given line on one
// line at a size close to `pt` first, so no one-word last lines; then wrapped); 0 when none.
qreal fitSize(QPaintDevice* device, const QRectF& box, const QString& text, qreal pt, bool bold, int maxLines,
              qreal minPt, int align)
{
    const QStringList given = text.split('\n');
    if (given.size() <= maxLines) {
        for (qreal size = pt; size >= qMax(minPt, pt * 0.85); size -= 0.5) {
            const QFontMetricsF fm(font(size, bold), device);
            bool fits = given.size() * fm.lineSpacing() <= box.height();
            for (const QString& line : given)
                fits = fits && fm.horizontalAdvance(line) <= box.width();
            if (fits)
                return size;
        }
    }
    for (qreal size = pt; size >= minPt; size -= 0.5) {
        const QFontMetricsF fm(font(size, bold), device);
        const QRectF need = fm.boundingRect(box, align | Qt::TextWordWrap, text);
        const int lines = qRound(need.height() / fm.lineSpacing());
        if (need.width() <= box.width() && need.height() <= box.height() && lines <= maxLines)
            return size;
    }
    return 0;
}

// Draws `text` in `box` at fitSize (aligned by `align`, centred by default); a text that
// does not fit even at `minPt` is drawn at `minPt` and reported.
void fitText(QPainter& p, const QRectF& box, const QString& text, qreal pt, bool bold, const QColor& colour,
             int maxLines = 3, qreal minPt = 10.0, int align = Qt::AlignCenter)
{
    qreal size = fitSize(p.device(), box, text, pt, bold, maxLines, minPt, align);
    if (size == 0) {
        if (g_overflow)
            g_overflow->append(text);
        size = minPt;
    }
    if (g_sizes)
        g_sizes->append(QString::number(size));
    p.setFont(font(size, bold));
    p.setPen(colour);
    p.drawText(box, align | Qt::TextWordWrap, text);
}

// fitText along `box` (a box taller than wide), reading from bottom to top as y-axis captions do.
void fitTurnedText(QPainter& p, const QRectF& box, const QString& text, qreal pt, bool bold, const QColor& colour,
                   qreal minPt)
{
    p.save();
    p.translate(box.left(), box.bottom());
    p.rotate(-90);
    fitText(p, QRectF(0, 0, box.height(), box.width()), text, pt, bold, colour, 1, minPt);
    p.restore();
}

// An empty progress track around the place `bar` where a screen draws its growing bar:
// a 1-px border and a 1-px light margin round a light inside.
void drawTrack(QPainter& p, const QRectF& bar)
{
    p.fillRect(bar.adjusted(-2, -2, 2, 2), pal.border);
    p.fillRect(bar.adjusted(-1, -1, 1, 1), pal.footer);
}

// ---- glyphs ---------------------------------------------------------------
// Simple geometric icons, strokes of `w` pixels, inside the square `b`.
void drawGlyph(QPainter& p, Glyph g, const QRectF& b, const QColor& c, qreal w)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal s = qMin(b.width(), b.height());
    const QPointF m = b.center();
    const QRectF sq(m.x() - s / 2, m.y() - s / 2, s, s);
    auto at = [&](qreal fx, qreal fy) { return QPointF(sq.left() + fx * s, sq.top() + fy * s); };
    switch (g) {
    case Glyph::None: break;
    case Glyph::Power: {
        const QRectF ring = sq.adjusted(s * 0.14, s * 0.18, -s * 0.14, -s * 0.10);
        p.drawArc(ring, 120 * 16, 300 * 16);
        p.drawLine(at(0.5, 0.06), at(0.5, 0.48));
        break;
    }
    case Glyph::Cells: {
        // A counting field: a ring with cells of two sizes inside.
        p.drawEllipse(sq.adjusted(w, w, -w, -w));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        const struct { qreal x, y, r; } cells[] = {{0.36, 0.36, 0.10}, {0.63, 0.33, 0.07}, {0.62, 0.62, 0.11},
                                                   {0.35, 0.66, 0.07}, {0.50, 0.50, 0.05}};
        for (const auto& cell : cells)
            p.drawEllipse(at(cell.x, cell.y), cell.r * s, cell.r * s);
        break;
    }
    case Glyph::List: {
        for (int i = 0; i < 4; ++i) {
            const qreal y = 0.2 + i * 0.2;
            p.setBrush(c);
            p.drawEllipse(at(0.16, y), w * 0.7, w * 0.7);
            p.setBrush(Qt::NoBrush);
            p.drawLine(at(0.32, y), at(0.88, y));
        }
        break;
    }
    case Glyph::Document: {
        QPainterPath path;
        path.moveTo(at(0.22, 0.06));
        path.lineTo(at(0.62, 0.06));
        path.lineTo(at(0.80, 0.24));
        path.lineTo(at(0.80, 0.94));
        path.lineTo(at(0.22, 0.94));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(at(0.62, 0.06), at(0.62, 0.24));
        p.drawLine(at(0.62, 0.24), at(0.80, 0.24));
        for (int i = 0; i < 3; ++i)
            p.drawLine(at(0.34, 0.44 + i * 0.16), at(0.68, 0.44 + i * 0.16));
        break;
    }
    case Glyph::Gear: {
        const int teeth = 8;
        const qreal ro = s * 0.46, ri = s * 0.35;
        QPainterPath path;
        for (int i = 0; i < teeth * 4; ++i) {
            const qreal a = (i / qreal(teeth * 4)) * 2 * M_PI;
            const qreal r = ((i % 4) == 1 || (i % 4) == 2) ? ro : ri;
            const QPointF pt(m.x() + r * qCos(a), m.y() + r * qSin(a));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(m, s * 0.14, s * 0.14);
        break;
    }
    case Glyph::House: {
        QPainterPath path;
        path.moveTo(at(0.08, 0.50));
        path.lineTo(at(0.50, 0.10));
        path.lineTo(at(0.92, 0.50));
        p.drawPath(path);
        p.drawPolyline(QPolygonF({at(0.22, 0.40), at(0.22, 0.90), at(0.78, 0.90), at(0.78, 0.40)}));
        p.drawRect(QRectF(at(0.42, 0.62), at(0.58, 0.90)));
        break;
    }
    case Glyph::Folder: {
        QPainterPath path;
        path.moveTo(at(0.06, 0.22));
        path.lineTo(at(0.38, 0.22));
        path.lineTo(at(0.46, 0.32));
        path.lineTo(at(0.94, 0.32));
        path.lineTo(at(0.94, 0.84));
        path.lineTo(at(0.06, 0.84));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Printer: {
        p.drawRect(QRectF(at(0.26, 0.08), at(0.74, 0.34)));
        p.drawRoundedRect(QRectF(at(0.08, 0.34), at(0.92, 0.72)), w, w);
        p.drawRect(QRectF(at(0.26, 0.58), at(0.74, 0.92)));
        break;
    }
    case Glyph::ArrowLeft:
    case Glyph::ArrowRight: {
        const bool left = g == Glyph::ArrowLeft;
        const qreal tip = left ? 0.12 : 0.88, tail = left ? 0.88 : 0.12, wing = left ? 0.46 : 0.54;
        p.drawLine(at(tail, 0.5), at(tip, 0.5));
        p.drawPolyline(QPolygonF({at(wing, 0.16), at(tip, 0.5), at(wing, 0.84)}));
        break;
    }
    case Glyph::Plus:
        p.drawLine(at(0.5, 0.14), at(0.5, 0.86));
        p.drawLine(at(0.14, 0.5), at(0.86, 0.5));
        break;
    case Glyph::Minus: p.drawLine(at(0.14, 0.5), at(0.86, 0.5)); break;
    case Glyph::Check: p.drawPolyline(QPolygonF({at(0.14, 0.54), at(0.40, 0.80), at(0.88, 0.22)})); break;
    case Glyph::Backspace:
        p.drawPolygon(QPolygonF({at(0.06, 0.5), at(0.32, 0.2), at(0.94, 0.2), at(0.94, 0.8), at(0.32, 0.8)}));
        p.drawLine(at(0.48, 0.36), at(0.76, 0.64));
        p.drawLine(at(0.76, 0.36), at(0.48, 0.64));
        break;
    case Glyph::Shift:
        p.drawPolygon(QPolygonF({at(0.5, 0.1), at(0.9, 0.52), at(0.68, 0.52), at(0.68, 0.88), at(0.32, 0.88),
                                 at(0.32, 0.52), at(0.1, 0.52)}));
        break;
    case Glyph::Underscore: p.drawLine(at(0.14, 0.86), at(0.86, 0.86)); break;
    case Glyph::Cross:
        p.drawLine(at(0.18, 0.18), at(0.82, 0.82));
        p.drawLine(at(0.82, 0.18), at(0.18, 0.82));
        break;
    case Glyph::Clock:
        // A dial with its hands at ten past ten.
        p.drawEllipse(sq.adjusted(w, w, -w, -w));
        p.drawLine(m, at(0.5, 0.22));
        p.drawLine(m, at(0.70, 0.40));
        break;
    }
    p.restore();
}

// ---- button faces ---------------------------------------------------------
// The side of the check mark of an "on" face in `r` (drawn 8 px in from its top-right corner).
qreal checkMarkSize(const QRectF& r)
{
    return qMin<qreal>(26, qMin(r.width(), r.height()) * 0.24);
}

// The face of a button in one state, inside `r`; returns the rectangle its
// content goes in (shifted 1 px down when pressed) and sets `ink` to the content colour.
QRectF drawFace(QPainter& p, const QRectF& r, Tone tone, int state, qreal radius, QColor& ink)
{
    const QColor c = toneColour(tone);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRectF content = r.adjusted(0, 0, 0, -2);
    switch (state) {
    case 2:  // pressed: a shade darker, no bottom edge, content 1 px down
        p.setBrush(shade(c));
        p.drawRoundedRect(r, radius, radius);
        content = r.adjusted(0, 1, 0, 0);
        ink = pal.headerText;
        break;
    case 3:  // disabled
        p.setBrush(disabledFill(c));
        p.drawRoundedRect(r, radius, radius);
        ink = pal.disabledText;
        break;
    case 4:
    case 5: {  // on: light fill, thick coloured border, check mark
        const qreal bw = 4;
        p.setBrush(c);
        p.drawRoundedRect(r, radius, radius);
        p.setBrush(state == 4 ? mix(c, Qt::white, 0.86) : mix(c, Qt::white, 0.72));
        p.drawRoundedRect(r.adjusted(bw, bw, -bw, -bw), radius - bw / 2, radius - bw / 2);
        const qreal k = checkMarkSize(r);
        drawGlyph(p, Glyph::Check, QRectF(r.right() - k - 8, r.top() + 8, k, k), c, 3.5);
        content = r.adjusted(bw, bw + (state == 5 ? 1 : 0), -bw, -bw);
        ink = shade(c);
        break;
    }
    default:  // normal: filled, a soft 2-px darker bottom edge
        p.setBrush(shade(c));
        p.drawRoundedRect(r, radius, radius);
        p.setBrush(c);
        p.drawRoundedRect(r.adjusted(0, 0, 0, -2), radius, radius);
        ink = pal.headerText;
        break;
    }
    p.restore();
    return content;
}

// ---- kinds ----------------------------------------------------------------
void paintTile(QPainter& p, const Picture& pic)
{
    const QRectF r = QRectF(0, 0, pic.width, pic.height).adjusted(4, 4, -4, -4);
    QColor ink;
    const QRectF c = drawFace(p, r, pic.tone, pic.state, 12, ink);
    const QString label = QString::fromStdString(pic.text);
    const qreal stroke = qBound<qreal>(3, c.width() / 40, 5);
    const bool on = pic.state >= 4;  // leave the check mark its corner
    if (label.isEmpty()) {
        const qreal g = qMin(c.width(), c.height()) * (on ? 0.42 : 0.56);
        drawGlyph(p, pic.glyph, QRectF(c.center().x() - g / 2, c.center().y() - g / 2, g, g), ink, stroke);
        return;
    }
    // A size group's label size, else each layout's own range.
    const auto pt = [&](qreal own) { return pic.labelPt > 0 ? pic.labelPt : own; };
    if (pic.glyph == Glyph::None) {
        // Centred, clear of the check mark of an "on" face on both sides.
        const qreal side = on ? qMax<qreal>(10, checkMarkSize(r) + 8 - (c.left() - r.left())) : 10;
        fitText(p, c.adjusted(side, 4, -side, -4), label, pt(20), true, ink, 2, pt(12));
        return;
    }
    if (c.width() >= 2 * c.height()) {
        // A wide, low tile (199x78): glyph on the left, label beside it.
        const qreal g = c.height() * 0.46;
        const QRectF glyphBox(c.left() + 18, c.center().y() - g / 2, g, g);
        drawGlyph(p, pic.glyph, glyphBox, ink, stroke);
        const QRectF labelBox(glyphBox.right() + 12, c.top() + 4, c.right() - glyphBox.right() - 22, c.height() - 8);
        fitText(p, labelBox, label, pt(18), true, ink, 2, pt(11), Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    // Glyph in the upper part, label in the lower, both centred.
    const qreal g = qMin(c.width() * 0.52, c.height() * 0.34);
    const QRectF glyphBox(c.center().x() - g / 2, c.top() + c.height() * 0.40 - g / 2, g, g);
    drawGlyph(p, pic.glyph, glyphBox, ink, stroke);
    const QRectF labelBox(c.left() + 10, c.top() + c.height() * 0.62, c.width() - 20, c.height() * 0.26);
    fitText(p, labelBox, label, pt(20), true, ink, 2, pt(14), Qt::AlignHCenter | Qt::AlignTop);
}

// The axis-mode button of the histogram (26x150): a button face, its caption (the axis it has
// set) written along it at the size of its set.
void paintAxisButton(QPainter& p, const Picture& pic)
{
    const QRectF r(0, 0, pic.width, pic.height);
    QColor ink;
    const QRectF c = drawFace(p, r, pic.tone, pic.state, 6, ink);
    // The size its set shares (every axis button belongs to one).
    fitTurnedText(p, c.adjusted(2, 8, -2, -8), QString::fromStdString(pic.text), pic.labelPt, true, ink, pic.labelPt);
}

void paintButton(QPainter& p, const Picture& pic)
{
    const QRectF r(0, 0, pic.width, pic.height);
    QColor ink;
    const QRectF c = drawFace(p, r, pic.tone, pic.state, 7, ink);
    fitText(p, c.adjusted(6, 0, -6, 0), QString::fromStdString(pic.text), 15, true, ink, 1, 10);
}

// The kind mark of a popup strip: a white circle with a sign, or a triangle for warnings.
void drawKindMark(QPainter& p, Tone tone, const QRectF& b, const QColor& strip)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QString sign;
    QRectF signBox = b;
    switch (tone) {
    case Tone::Warning: {
        QPainterPath tri;
        tri.moveTo(b.center().x(), b.top() + 1);
        tri.lineTo(b.right(), b.bottom() - 1);
        tri.lineTo(b.left(), b.bottom() - 1);
        tri.closeSubpath();
        p.drawPath(tri);
        sign = "!";
        signBox = b.adjusted(0, b.height() * 0.18, 0, 0);
        break;
    }
    case Tone::Question: sign = "?"; p.drawEllipse(b); break;
    case Tone::Error: sign = "!"; p.drawEllipse(b); break;
    case Tone::Working: {
        p.drawEllipse(b);
        QPen pen(strip, 3, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QPointF m = b.center();
        p.drawLine(m, QPointF(m.x(), b.top() + b.height() * 0.2));
        p.drawLine(m, QPointF(m.x() + b.width() * 0.25, m.y()));
        break;
    }
    default: sign = "i"; p.drawEllipse(b); break;
    }
    if (!sign.isEmpty()) {
        p.setPen(strip);
        p.setFont(font(b.height() * 0.5, true));
        p.drawText(signBox, Qt::AlignCenter, sign);
    }
    p.restore();
}

void paintPopup(QPainter& p, const Picture& pic)
{
    const QColor strip = toneColour(pic.tone);
    const QRectF all(0, 0, pic.width, pic.height);
    p.fillRect(all, shade(strip));
    const QRectF card = all.adjusted(2, 2, -2, -2);
    p.fillRect(card, pal.panel);
    // Kind strip with its mark and caption.
    const QRectF band(card.left(), card.top(), card.width(), 46);
    p.fillRect(band, strip);
    drawKindMark(p, pic.tone, QRectF(band.left() + 14, band.top() + 8, 30, 30), strip);
    fitText(p, QRectF(band.left() + 56, band.top(), band.width() - 70, band.height()),
            QString::fromStdString(pic.caption), 15, true, Qt::white, 1, 11, Qt::AlignLeft | Qt::AlignVCenter);

    const QString message = QString::fromStdString(pic.text);
    if (pic.buttons == ButtonRow::Track) {
        // Working with progress: the screen draws its bar into the track (87, trackTop) 305x8.
        fitText(p, QRectF(24, 60, pic.width - 48, 140), message, 20, false, pal.text, 3, 15);
        drawTrack(p, QRectF(87, pic.trackTop, 305, 8));
        return;
    }
    if (pic.buttons == ButtonRow::None) {
        // No button: the message in the middle and a still "busy" mark below it.
        fitText(p, QRectF(24, 60, pic.width - 48, 140), message, 20, false, pal.text, 3, 15);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            p.setBrush(mix(strip, Qt::white, 0.15 + 0.17 * i));
            p.drawEllipse(QPointF(pic.width / 2.0 + (i - 2) * 30, 236), 8, 8);
        }
        p.restore();
        return;
    }
    // The message above y 200; the button row (y 214 to 257) on a light footer.
    fitText(p, QRectF(24, 54, pic.width - 48, 142), message, 20, false, pal.text, 3, 15);
    const QRectF foot(card.left(), 202, card.width(), card.bottom() - 202);
    p.fillRect(foot, pal.footer);
    p.fillRect(QRectF(card.left(), 202, card.width(), 1), pal.border);
}

void paintBackground(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, pic.width, pic.height), pal.background);
    const int band = 96;
    p.fillRect(QRect(0, 0, pic.width, band), pal.header);
    fitText(p, QRectF(120, 0, 300, band), QString::fromStdString(pic.text), 28, true, pal.headerText, 1, 14,
            Qt::AlignLeft | Qt::AlignVCenter);
    fitText(p, QRectF(pic.width - 380, 0, 360, band), QString::fromStdString(pic.caption), 15, false,
            pal.headerSubtle, 1, 10, Qt::AlignRight | Qt::AlignVCenter);
}

void paintPage(QPainter& p, const Picture& pic)
{
    const QRectF all(0, 0, pic.width, pic.height);
    p.fillRect(all, pal.header);
    const qreal cx = pic.width / 2.0;
    if (pic.kind == Kind::Splash) {
        drawGlyph(p, Glyph::Cells, QRectF(cx - 60, 70, 120, 120), Qt::white, 6);
        fitText(p, QRectF(0, 210, pic.width, 80), QString::fromStdString(pic.text), 48, true, Qt::white, 1);
        fitText(p, QRectF(0, 290, pic.width, 40), QString::fromStdString(pic.caption), 18, false,
                pal.headerSubtle, 1);
        fitText(p, QRectF(0, 400, pic.width, 30), "Starting, please wait.", 12, false, pal.headerSubtle, 1);
    } else {
        drawGlyph(p, Glyph::Power, QRectF(cx - 50, 100, 100, 100), Qt::white, 7);
        fitText(p, QRectF(0, 230, pic.width, 60), QString::fromStdString(pic.text), 30, true, Qt::white, 1);
        fitText(p, QRectF(0, 300, pic.width, 40), QString::fromStdString(pic.caption), 18, false,
                pal.headerSubtle, 1);
    }
}

void paintTitle(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, pic.width, pic.height), pal.header);
    const qreal band = pic.caption == kTitleAboveLine ? 42 : pic.height;
    const qreal top = pic.caption == kTitleAboveLine ? 2 : 0;
    qreal x = 16;
    if (pic.glyph != Glyph::None) {
        const qreal g = band * 0.55;
        drawGlyph(p, pic.glyph, QRectF(x, top + (band - g) / 2, g, g), Qt::white, 3);
        x += g + 14;
    }
    if (!pic.text.empty())  // an icon band (the header icon) has no text
        fitText(p, QRectF(x, top, pic.width - x - 16, band), QString::fromStdString(pic.text), 25, true,
                Qt::white, 1, 12, Qt::AlignLeft | Qt::AlignVCenter);
}

// One item of a Layout picture (see PictureTable.h).
struct LayoutItem {
    QChar mark;  // '#', '=', '+', '_' or none
    QRectF box;
    QString text;
    int lines = 1;
};

// A malformed item is reported like a text that does not fit, so that the build fails.
bool parseLayoutItem(QString item, LayoutItem& out)
{
    if (!item.isEmpty() && QStringLiteral("#=+_").contains(item[0])) {
        out.mark = item[0];
        item.remove(0, 1);
    }
    const int colon = item.indexOf(':');
    const QStringList box = item.left(colon < 0 ? item.size() : colon).split(',');
    out.text = colon < 0 ? QString() : item.mid(colon + 1);
    out.text.replace('|', '\n');
    bool ok = box.size() == 4;
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; ok && i < 4; ++i)
        v[i] = box[i].trimmed().toInt(&ok);
    if (!ok && g_overflow)
        g_overflow->append(QStringLiteral("bad layout item: ") + item);
    out.box = QRectF(v[0], v[1], v[2], v[3]);
    out.lines = out.text.count('\n') + 1;
    return ok;
}

// Band texts: white and bold, 12 points down to 7, 2 pixels from the band's edges (the
// protocol table's 84-pixel columns hold "REDUCTION" and "DETECTION" at 9 points).
const qreal kBandPt = 12, kBandMinPt = 7;
QRectF bandTextBox(const LayoutItem& item)
{
    return item.box.adjusted(2, 2, -2, -2);
}

// `bandPt`: the one size of the picture's band texts.
void paintLayoutItem(QPainter& p, const LayoutItem& item, qreal bandPt)
{
    const QRectF& r = item.box;
    if (item.mark == '#') {
        p.fillRect(r, pal.border);
        p.fillRect(r.adjusted(1, 1, -1, -1), pal.panel);
    } else if (item.mark == '_') {
        drawTrack(p, r);
    } else if (item.mark == '=') {
        p.fillRect(r, pal.header);
        if (!item.text.isEmpty())
            fitText(p, bandTextBox(item), item.text, bandPt, true, pal.headerText, item.lines, bandPt);
    } else if (item.mark == '+') {
        fitText(p, r, item.text, 14, true, pal.text, item.lines, 8);
    } else {
        fitText(p, r, item.text, 14, true, pal.text, item.lines, 8, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void paintLayout(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, pic.width, pic.height), pal.background);
    std::vector<LayoutItem> items;
    for (const QString& text : QString::fromStdString(pic.text).split('\n', Qt::SkipEmptyParts)) {
        LayoutItem item;
        if (parseLayoutItem(text, item))
            items.push_back(item);
    }
    // The band texts of a picture (the column headings of a table) share one size: the
    // largest at which every one of them fits.
    qreal bandPt = kBandPt;
    for (const LayoutItem& item : items)
        if (item.mark == '=' && !item.text.isEmpty()) {
            const qreal size =
                fitSize(p.device(), bandTextBox(item), item.text, kBandPt, true, item.lines, kBandMinPt, Qt::AlignCenter);
            bandPt = qMin(bandPt, size > 0 ? size : kBandMinPt);
        }
    for (const LayoutItem& item : items)
        paintLayoutItem(p, item, bandPt);
}

void paintPanel(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, pic.width, pic.height), pal.border);
    p.fillRect(QRect(1, 1, pic.width - 2, pic.height - 2), pal.panel);
    const QStringList lines = QString::fromStdString(pic.text).split(QLatin1Char('\n'));
    const qreal row = qreal(pic.height) / lines.size();
    // One line: a caption along the top (a field covers the rest); several: a column of row captions at the left.
    if (lines.size() == 1) {
        fitText(p, QRectF(4, 0, pic.width - 8, qMin(32, pic.height)), lines[0], 15, true, pal.text, 1, 9);
        return;
    }
    // The row captions read as one column: one size, the largest at which every one fits.
    const auto box = [&](int i) { return QRectF(14, i * row, pic.width * 0.32, row); };
    qreal size = 12;
    for (int i = 0; i < lines.size(); ++i) {
        const qreal fits = fitSize(p.device(), box(i), lines[i], 12, true, 1, 9, Qt::AlignLeft | Qt::AlignVCenter);
        size = qMin(size, fits > 0 ? fits : 9);
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            p.fillRect(QRectF(8, i * row, pic.width - 16, 1), pal.footer);
        fitText(p, box(i), lines[i], size, true, pal.text, 1, size, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// An A4 report page (2480x3508 at 300 dpi) with the frame, headings and labels
// around the places where the report writer puts its texts and pictures. Places
// are given in PDF points from the bottom left of the page, as the writer uses them.
void paintReportPage(QPainter& p, const Picture& pic)
{
    const qreal W = 595.276, H = 841.89;
    const qreal sx = pic.width / W, sy = pic.height / H;
    auto box = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(x * sx, (H - y - h) * sy, w * sx, h * sy); };
    auto heading = [&](qreal x, qreal y, qreal w, const QString& text) {
        const QRectF r = box(x, y, w, 18);
        p.fillRect(r, pal.header);
        fitText(p, r.adjusted(10 * sx, 0, 0, 0), text, 11 * sx * 0.75, true, pal.headerText, 1, 6 * sx * 0.75,
                Qt::AlignLeft | Qt::AlignVCenter);
    };
    auto label = [&](qreal x, qreal y, qreal w, const QString& text, const QColor& c) {
        fitText(p, box(x, y, w, 12), text, 8 * sx * 0.75, false, c, 1, 5 * sx * 0.75, Qt::AlignLeft | Qt::AlignVCenter);
    };
    auto frame = [&](qreal x, qreal y, qreal w, qreal h) {
        p.save();
        p.setPen(QPen(pal.border, 1.2 * sx));
        p.setBrush(pal.panel);
        p.drawRect(box(x, y, w, h));
        p.restore();
    };
    p.fillRect(QRectF(0, 0, pic.width, pic.height), Qt::white);
    // Title band and footer rule.
    const QRectF title = box(0, H - 70, W, 70);
    p.fillRect(title, pal.header);
    drawGlyph(p, Glyph::Cells, box(24, H - 60, 50, 50), Qt::white, 3 * sx);
    fitText(p, box(90, H - 62, 400, 52), "KESTA  Cell Count Report", 22 * sx * 0.75, true, pal.headerText, 1,
            12 * sx * 0.75, Qt::AlignLeft | Qt::AlignVCenter);
    p.fillRect(box(24, 44, W - 48, 1.2), pal.border);
    if (pic.text == "1") {
        heading(24, H - 128, 270, "Sample name");
        heading(306, H - 128, 265, "Date");
        heading(24, H - 228, 270, "Counting results");
        heading(306, H - 228, 265, "Protocol and counting conditions");
        heading(24, 318, 270, "Tagged image");
        // The writer puts the average intensity on the left of this band, in white.
        heading(298, 318, 273, "");
        fitText(p, box(450, 318, 112, 18), "Centre, 1:1", 11 * sx * 0.75, true, pal.headerText, 1, 6 * sx * 0.75,
                Qt::AlignRight | Qt::AlignVCenter);
        frame(24, 117, 268, 196);
        frame(299, 117, 268, 196);
    } else {
        heading(24, 676, W - 48, "Cell size distribution: cell number");
        heading(24, 446, W - 48, "Cell size distribution: concentration");
        heading(24, 236, W - 48, "Cell clusters: share of objects by cells per object");
        const char* kinds[] = {"Total", "Live", "Dead"};
        for (int row = 0; row < 2; ++row) {
            const qreal y = row == 0 ? 500 : 270;
            for (int i = 0; i < 3; ++i) {
                frame(21 + 183 * i, y - 3, 186, 156);
                label(24 + 183 * i, y + 156, 180, kinds[i], pal.text);
            }
        }
        frame(21, 77, 186, 156);
    }
}

void paintBar(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, pic.width, pic.height), pal.primary);
}

// Axis labels "first,pitch:label label ...": label k centred at x = first + k * pitch, so that
// each stands over the bar it names (one blank-spaced string drifts off the bars' pitch).
void paintAxisLabels(QPainter& p, const Picture& pic, const QString& spec)
{
    const int colon = spec.indexOf(QLatin1Char(':'));
    const QStringList place = spec.left(colon).split(QLatin1Char(','));
    bool okFirst = false, okPitch = false;
    const qreal first = place.value(0).toDouble(&okFirst);
    const qreal pitch = place.value(1).toDouble(&okPitch);
    if (colon < 0 || place.size() != 2 || !okFirst || !okPitch) {
        if (g_overflow)
            g_overflow->append(QStringLiteral("bad axis labels: ") + spec);
        return;
    }
    const QStringList labels = spec.mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Each label in a box one pitch wide (less a gap), clipped to the strip inside its border.
    const qreal half = qMin(pitch, qreal(pic.width)) / 2 - 2;
    for (int k = 0; k < labels.size(); ++k) {
        const qreal centre = first + k * pitch;
        const qreal w = qMin(half, qMin(centre - 1, pic.width - 1 - centre));
        fitText(p, QRectF(centre - w, 0, 2 * w, pic.height), labels[k], 11, false, pal.text, 1, 6);
    }
}

void paintSheet(QPainter& p, const Picture& pic)
{
    const QRect all(0, 0, pic.width, pic.height);
    p.fillRect(all, pal.panel);
    p.fillRect(QRect(0, 0, pic.width, 1), pal.border);
    p.fillRect(QRect(0, pic.height - 1, pic.width, 1), pal.border);
    p.fillRect(QRect(0, 0, 1, pic.height), pal.border);
    p.fillRect(QRect(pic.width - 1, 0, 1, pic.height), pal.border);
    const QString text = QString::fromStdString(pic.text);
    if (text.startsWith(QLatin1Char('@'))) {
        paintAxisLabels(p, pic, text.mid(1));
        return;
    }
    if (text.contains(QLatin1Char('|'))) {
        // Captions in equal columns, leaving the empty ones for values the screen writes.
        const QStringList columns = text.split(QLatin1Char('|'));
        const qreal w = qreal(pic.width) / columns.size();
        for (int i = 0; i < columns.size(); ++i)
            if (!columns[i].isEmpty())
                fitText(p, QRectF(i * w, 0, w, pic.height), columns[i], 11, false, pal.text, 1, 6);
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() == 1 && pic.height >= 2 * pic.width) {
        // A y-axis caption: along the sheet, as large as the axis labels beside it.
        fitTurnedText(p, QRectF(all).adjusted(3, 8, -3, -8), lines.front(), 12, true, pal.text, 11);
        return;
    }
    if (lines.size() == 1) {
        fitText(p, QRectF(all).adjusted(2, 0, -2, 0), lines.front(), 11, false, pal.text, 1, 6);
        return;
    }
    // Row labels of a result list; the screen writes the values beside them.
    for (int i = 0; i < lines.size(); ++i)
        fitText(p, QRectF(24, 51 + 35 * i, 250, 30), lines[i], 13, true, pal.text, 1, 9,
                Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

QImage render(const Picture& pic, QStringList* overflow)
{
    g_overflow = overflow;
    QStringList sizes;
    g_sizes = &sizes;
    QImage img(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
    // 96 dpi, so that point sizes here look like the same point sizes in the widgets.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (pic.kind) {
    case Kind::Background: paintBackground(p, pic); break;
    case Kind::Splash:
    case Kind::Shutdown: paintPage(p, pic); break;
    case Kind::Title: paintTitle(p, pic); break;
    case Kind::Tile: paintTile(p, pic); break;
    case Kind::Button: paintButton(p, pic); break;
    case Kind::Popup: paintPopup(p, pic); break;
    case Kind::Icon:
        drawGlyph(p, pic.glyph, QRectF(0, 0, pic.width, pic.height).adjusted(3, 3, -3, -3), toneColour(pic.tone), 3);
        break;
    case Kind::Bar: paintBar(p, pic); break;
    case Kind::ReportPage: paintReportPage(p, pic); break;
    case Kind::Layout: paintLayout(p, pic); break;
    case Kind::Panel: paintPanel(p, pic); break;
    case Kind::Sheet: paintSheet(p, pic); break;
    case Kind::AxisButton: paintAxisButton(p, pic); break;
    }
    p.end();
    g_overflow = nullptr;
    g_sizes = nullptr;
    if (!sizes.isEmpty())
        img.setText(QStringLiteral("Text sizes"), sizes.join(QLatin1Char(' ')));
    return img;
}

void shareLabelSizes(std::vector<Picture>& pictures)
{
    std::map<std::string, std::vector<Picture*>> groups;
    for (Picture& pic : pictures)
        if (!pic.sizeGroup.empty())
            groups[pic.sizeGroup].push_back(&pic);
    for (auto& group : groups) {
        // From the largest tile label size down to the smallest, in half points.
        qreal shared = 11;
        for (qreal size = 20; size > 11; size -= 0.5) {
            bool all = true;
            for (const Picture* member : group.second) {
                Picture trial = *member;
                trial.labelPt = size;
                QStringList overflow;
                render(trial, &overflow);
                all = all && overflow.isEmpty();
            }
            if (all) {
                shared = size;
                break;
            }
        }
        for (Picture* member : group.second)
            member->labelPt = shared;
    }
}

}  // namespace kpics
