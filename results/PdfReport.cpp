#include "PdfReport.h"

#include "Pictures.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <hpdf.h>

namespace saving {

namespace {

// Per document: the box is shown for the first error only, so a broken
// document does not bury the user under one box per failed drawing call.
struct ErrorState {
    // Borrowed from the caller of writePdfReport, which outlives the state; it may hold an empty
    // function, so it is tested before the call.
    const ErrorBox* box = nullptr;
    bool failed = false;
    bool shown = false;
};

// libharu calls this for an error and then returns from the failing function as usual, since
// nothing is thrown here. The failed flag is therefore the only trace that reaches the end of
// writePdfReport.
void WhenHaruGotError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData)
{
    auto* state = static_cast<ErrorState*>(userData);
    state->failed = true;
    if (state->shown || !state->box || !*state->box)
        return;
    // Set before the box opens, so that an error arriving while it is open cannot open a second
    // one.
    state->shown = true;
    (*state->box)(QStringLiteral("%1:%2").arg(QString::number(static_cast<unsigned long>(errorNo)),
                                              QString::number(static_cast<unsigned long>(detailNo))),
                  QStringLiteral("PDF Writing Error\nPlease Contact your local distributor."));
}

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // Longer results are cut to 255 characters. That is ample for the labels and numbers built
    // here; names of free length are appended with + instead.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Characters outside Latin-1 do not survive the conversion, so a sample name containing them reads
// differently on the page than in the file system.
std::string latin1(const QString& s)
{
    return s.toLatin1().toStdString();
}

// Rows of an RGB888 image without the padding QImage may add.
std::vector<unsigned char> packedRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // QImage aligns its rows to 4 bytes: a row 5 pixels wide has 15 bytes of colour but takes 16.
    // libharu reads raw pixels without gaps, so copying the buffer whole would skew such a
    // picture.
    const size_t row = static_cast<size_t>(rgb.width()) * 3;
    std::vector<unsigned char> out(row * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.data() + row * y, rgb.constScanLine(y), row);
    return out;
}

// Draws on one page at a time. The handles are borrowed: document, pages and fonts belong to
// libharu and go with HPDF_Free, so a Writer must not be used after that. The fonts belong to the
// document, not to a page, and serve both pages.
class Writer {
public:
    Writer(HPDF_Doc pdf, HPDF_Page page, HPDF_Font helvetica, HPDF_Font symbol)
        : pdf_(pdf), page_(page), helvetica_(helvetica), symbol_(symbol)
    {
    }

    void setPage(HPDF_Page page) { page_ = page; }

    // One text at an absolute place.
    void text(float x, float y, float size, const std::string& s)
    {
        // libharu takes text operators only between BeginText and EndText, and ShowText needs a
        // font set first.
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, helvetica_, size);
        HPDF_Page_MoveTextPos(page_, x, y);
        HPDF_Page_ShowText(page_, s.c_str());
        HPDF_Page_EndText(page_);
    }

    // "...: 5 " followed by the micro sign (a Symbol "m") and the unit's "m" at
    // column start + `unitAt`, or right after the micro sign when unitAt < 0.
    void sizeText(float x, float y, const std::string& s, float unitAt)
    {
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, helvetica_, 12);
        HPDF_Page_MoveTextPos(page_, x, y);
        HPDF_Page_ShowText(page_, s.c_str());
        HPDF_Page_SetFontAndSize(page_, symbol_, 12);
        HPDF_Page_ShowText(page_, "m");
        HPDF_Page_SetFontAndSize(page_, helvetica_, 12);
        // MoveTextPos counts from the start of the line, not from the end of the text just shown.
        // With x = 28 and unitAt = 123 the "m" stands at 151.
        if (unitAt >= 0)
            HPDF_Page_MoveTextPos(page_, unitAt, 0);
        HPDF_Page_ShowText(page_, "m");
        HPDF_Page_EndText(page_);
    }

    // "Total cell concentration: 1.23 x 10", the exponent raised 4 points at
    // column start + e, then "  cells/mL" from the same place on the line.
    void concentration(float x, float y, const std::string& s, int exponent, float e)
    {
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, helvetica_, 12);
        HPDF_Page_MoveTextPos(page_, x, y);
        HPDF_Page_ShowText(page_, s.c_str());
        // This move also shifts the start of the line. With x = 28 and e = 180 both the exponent
        // and the unit begin at 208, and the two leading spaces of "  cells/mL" clear a one-digit
        // exponent.
        HPDF_Page_MoveTextPos(page_, e, 4);
        HPDF_Page_SetFontAndSize(page_, helvetica_, 7);
        HPDF_Page_ShowText(page_, format("%d", exponent).c_str());
        HPDF_Page_MoveTextPos(page_, 0, -4);
        HPDF_Page_SetFontAndSize(page_, helvetica_, 12);
        HPDF_Page_ShowText(page_, "  cells/mL");
        HPDF_Page_EndText(page_);
    }

    void image(const unsigned char* rgb, int w, int h, float x, float y, float dw, float dh)
    {
        // Expects w x h x 3 bytes without row padding, as packedRgb delivers. A null image has
        // already been reported through the error callback, so it is just not drawn.
        HPDF_Image img = HPDF_LoadRawImageFromMem(pdf_, rgb, w, h, HPDF_CS_DEVICE_RGB, 8);
        if (img)
            HPDF_Page_DrawImage(page_, img, x, y, dw, dh);
    }

    // The page's background over the whole page. The bundle's JPEG goes into
    // the document as it is: the same picture as its decoded pixels, without
    // deflating 26 MB of pixels per page (most of the time of a save otherwise).
    void background(const char* resource, float w, float h)
    {
        kpics::initKestaPictures();
        QFile file(QString::fromLatin1(resource));
        const QByteArray jpeg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!jpeg.isEmpty()) {
            HPDF_Image img = HPDF_LoadJpegImageFromMem(pdf_, reinterpret_cast<const HPDF_BYTE*>(jpeg.constData()),
                                                       static_cast<HPDF_UINT>(jpeg.size()));
            if (img) {
                HPDF_Page_DrawImage(page_, img, 0, 0, w, h);
                return;
            }
        }
        // Reached when the resource could not be read or libharu refused the JPEG. The refusal has
        // by then marked the document as failed, even if the decoded pixels are drawn. If nothing
        // can be decoded, the page stays without a background.
        const QImage picture(QString::fromLatin1(resource));
        if (picture.isNull())
            return;
        const std::vector<unsigned char> rgb = packedRgb(picture);
        image(rgb.data(), picture.width(), picture.height(), 0, 0, w, h);
    }

    void identification(const CountValues& v)
    {
        text(31, 27, 12, "S/N: " + latin1(v.serialNumber));
        text(31, 7, 12, "S/W version: " + latin1(v.softwareVersion));
    }

private:
    HPDF_Doc pdf_;
    HPDF_Page page_;
    HPDF_Font helvetica_;
    HPDF_Font symbol_;
};

void drawPage1(Writer& w, const QString& name, const SaveJob& job, float W, float H)
{
    const CountValues& v = job.values;
    const kcount::ResultBlock& r = v.results;
    const bool tb = v.countingOption == 0;
    w.background(":/report/UI/report/KESTA_report_bg1.jpg", W, H);

    const QStringList nameLines = sampleNameLines(name);
    for (int i = 0; i < nameLines.size(); ++i)
        w.text(28, H - 155 - 20 * i, 14, latin1(nameLines.at(i)));
    w.text(310, H - 155, 14, latin1(v.dateText));

    // Concentrations, viability, average size.
    const float x = 28;
    float y = H - 250;
    struct Concentration {
        const char* label;
        float mantissa;
        int exponent;
        float exponentAt;
        bool shown;
    };
    const Concentration lines[] = {{"Total cell concentration:", r.totalMantissa, r.totalExponent, 180, true},
                                   {"Live cell concentration:", r.liveMantissa, r.liveExponent, 175, tb},
                                   {"Dead cell concentration:", r.deadMantissa, r.deadExponent, 182, tb}};
    for (const Concentration& c : lines) {
        if (c.shown)
            w.concentration(x, y, format("%s %1.2f x 10", c.label, double(c.mantissa)), c.exponent, c.exponentAt);
        else
            w.text(x, y, 12, c.label);
        y -= 19;
    }
    w.text(x, y, 12, tb ? format("Viability: %.1f %%", double(r.viability)) : std::string("Viability:"));
    y -= 19;
    const float size = round2(r.averageSize, 10.0f);
    w.sizeText(x, y, format("Average cell size: %.1f ", double(size)), size < 10.0f ? 123 : 130);

    // Cell numbers.
    y = H - 345;
    w.text(x, y, 12, format("Total cell number: %d", r.totalNumber));
    w.text(x, y - 20, 12, tb ? format("Live cell number: %d", r.liveNumber) : std::string("Live cell number:"));
    w.text(x, y - 40, 12, tb ? format("Dead cell number: %d", r.deadNumber) : std::string("Dead cell number:"));

    // The current protocol's file: texts as they stand, the sizes and the declustering
    // level as numbers; and the gate the results were computed with.
    const auto& p = v.pdfProtocol;
    const int minSize = kproto::leadingInteger(p[kproto::MinCellSize]);
    const int maxSize = kproto::leadingInteger(p[kproto::MaxCellSize]);
    const float c = 310;
    y = H - 250;
    w.text(c, y, 12, "Protocol name: " + latin1(v.protocolName));
    w.text(c, y - 20, 12, "Dilution factor: " + p[kproto::DilutionFactor]);
    w.sizeText(c, y - 40, format("Min. cell size: %d ", minSize), minSize < 10 ? 91 : 98);
    w.sizeText(c, y - 60, format("Max. cell size: %d ", maxSize), maxSize < 10 ? 94 : 101);
    w.sizeText(c, y - 80, format("Size gating: %d ~ %d ", r.gateMinSize, r.gateMaxSize), -1);
    w.text(c, y - 100, 12, "Noise reduction: " + p[kproto::NoiseReduction]);
    w.text(c, y - 120, 12, "Live cell sensitivity: " + p[kproto::LiveCellDetection]);
    w.text(c, y - 140, 12, "Roundness: " + p[kproto::Roundness] + " %");
    w.text(c, y - 160, 12,
           format("Declustering level: %s", declusteringName(kproto::leadingInteger(p[kproto::DeclusteringLevel]))));
    w.text(c, y - 180, 12, v.autofocusOn ? "Focusing method: Autofocus" : "Focusing method: Manual");
    w.text(c, y - 200, 12, v.withTrypanBlue ? "Staining option: With TB" : "Staining option: Without TB");
    w.text(c, y - 220, 12, "Counting option: " + latin1(countingOptionText(v)));
}

}  // namespace

// A name of 40 characters gives lines of 33 and 7. The second line has no limit of its own.
QStringList sampleNameLines(const QString& name)
{
    if (name.size() <= 33)
        return {name};
    return {name.left(33), name.mid(33)};
}

int averageGreen(const unsigned char* rgb, size_t pixels)
{
    if (!rgb || pixels == 0)
        return 0;
    // Wide enough for any frame: 32 bits would overflow after about 16.8 million pixels of value
    // 255.
    unsigned long long sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        sum += rgb[i * 3 + 1];
    return static_cast<int>(static_cast<double>(sum) / static_cast<double>(pixels));
}

// Needs a buffer of kFrameBytes, which writePdfReport checks before calling. The frame merely
// wraps that buffer, whereas copy gives the crop its own pixels, so painting on it leaves the
// tagged frame untouched and the result may outlive it.
QImage centreCrop(const unsigned char* tagged)
{
    const QImage frame(tagged, kFrameWidth, kFrameHeight, kFrameWidth * 3, QImage::Format_RGB888);
    QImage crop = frame.copy(1034, 782, 524, 380);
    QPainter painter(&crop);
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 pixel pen adds one to each side, so the outline covers 120 x 80 pixels. The filled box
    // includes both corner points and is 24 x 16, leaving 48 free at either side and 32 above and
    // below.
    painter.drawRect(0, 0, 119, 79);
    painter.fillRect(QRect(QPoint(48, 32), QPoint(71, 47)), QColor(255, 0, 0));
    painter.end();
    return crop;
}

bool writePdfReport(const QString& path, const SaveJob& job, const ErrorBox& errorBox)
{
    ErrorState state;
    state.box = &errorBox;
    // The document keeps the address of state for its callback, so state has to live until
    // HPDF_Free.
    HPDF_Doc pdf = HPDF_New(WhenHaruGotError, &state);
    if (!pdf) {
        if (errorBox)
            errorBox(QStringLiteral("Cannot create pdf"), QString());
        return false;
    }
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_SetPageMode(pdf, HPDF_PAGE_MODE_USE_OUTLINE);
    HPDF_Page page = HPDF_AddPage(pdf);
    // Set before W and H are read, as the layout of page 1 is computed from them.
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    HPDF_Font helvetica = HPDF_GetFont(pdf, "Helvetica", nullptr);
    HPDF_Font symbol = HPDF_GetFont(pdf, "Symbol", nullptr);
    const float W = HPDF_Page_GetWidth(page);
    const float H = HPDF_Page_GetHeight(page);
    Writer w(pdf, page, helvetica, symbol);

    const QString file = QFileInfo(path).fileName();
    // Drops the last four characters, so the path must end in an extension such as ".pdf":
    // "sample.pdf" is shown as "sample".
    drawPage1(w, file.left(file.size() - 4), job, W, H);
    const CountValues& v = job.values;
    if (job.raw.size() == kFrameBytes) {
        // The fill colour also colours text and stays in force on the page. Without the return to
        // black below, the identification lines would come out white.
        HPDF_Page_SetRGBFill(page, 1, 1, 1);
        w.text(330, 326, 10,
               format("(Average intensity: %d)",
                      averageGreen(job.raw.data(), static_cast<size_t>(kFrameWidth) * kFrameHeight)));
        HPDF_Page_SetRGBFill(page, 0, 0, 0);
    }
    if (job.tagged.size() == kFrameBytes) {
        const QImage frame(job.tagged.data(), kFrameWidth, kFrameHeight, kFrameWidth * 3, QImage::Format_RGB888);
        const std::vector<unsigned char> reduced =
            packedRgb(frame.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        w.image(reduced.data(), 640, 480, 27, 120, 262, 190);
        const std::vector<unsigned char> crop = packedRgb(centreCrop(job.tagged.data()));
        // The crop has the proportions of its place, two pixels per point, so it is not distorted.
        w.image(crop.data(), 524, 380, 302, 120, 262, 190);
    }
    w.identification(v);

    // Page 2: the seven charts of the count screen.
    page = HPDF_AddPage(pdf);
    w.setPage(page);
    // This page keeps the size libharu gives a new page, so its background is measured from the
    // page itself and not from W and H.
    w.background(":/report/UI/report/KESTA_report_bg2.jpg", HPDF_Page_GetWidth(page), HPDF_Page_GetHeight(page));
    // Lower left corners in points, in the order of job.charts. A chart that is left out leaves
    // its place empty and the others do not move up.
    static const float places[7][2] = {{24, 500}, {207, 500}, {390, 500}, {24, 270}, {207, 270}, {390, 270}, {24, 80}};
    for (int i = 0; i < 7; ++i) {
        if (job.charts[i].size() == kChartBytes)
            w.image(job.charts[i].data(), kChartWidth, kChartHeight, places[i][0], places[i][1], 180, 150);
    }
    w.identification(v);

    const QByteArray local = path.toLocal8Bit();
    const bool saved = HPDF_SaveToFile(pdf, local.constData()) == HPDF_OK;
    HPDF_Free(pdf);
    // A file may be on disk although this is false: saving can succeed after a drawing call has
    // failed.
    return saved && !state.failed;
}

}  // namespace saving
