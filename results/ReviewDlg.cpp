#include "ReviewDlg.h"
#include "ScreenText.h"

#include "CSVReaderWriter.h"
#include "ExitStatus.h"
#include "ImReaderWriter.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "Pictures.h"
#include "ReviewImageDlg.h"
#include "StickFiles.h"
#include "VuziZera.h"
#include "ui_ReviewDlg.h"

#include "Log.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace {

// Message types of the popups used here.
constexpr int kMsgExportFailed = 0;  // "The results could not be saved. Please check the USB stick."
constexpr int kMsgExportDone = 14;
constexpr int kMsgEraseConfirm = 15;
constexpr int kMsgSearchingStick = 16;
constexpr int kMsgInsertStick = 17;

// USB monitor state: no stick present.
constexpr int kNoStick = 1;

constexpr unsigned kLogLineLimit = 1001;
// The widths add up to 550 pixels, which leaves room for the 26 pixel scroll bar in the table's
// 597.
const int kColumnWidths[7] = {130, 70, 70, 70, 45, 40, 125};
// Top edges of the result lines, 26 pixels apart. With a larger kResultLines the entries not given
// here would be 0 and put those lines at the top of the screen.
const int kLineTops[review::kResultLines] = {140, 166, 192, 218, 244, 270, 296, 322, 348};

QString buttonSheet(const char* normal, const char* pressed, const char* disabled)
{
    return QStringLiteral("QPushButton {\n\tborder-image: url(%1);\n}\nQPushButton:pressed {\n\tborder-image: url(%2);\n}\n"
                          "QPushButton:disabled {\n\tborder-image: url(%3);\n}")
        .arg(QLatin1String(normal), QLatin1String(pressed), QLatin1String(disabled));
}

QString mountDir()
{
    return kplat::path(QStringLiteral("/mnt"));
}

// The plain files of a folder; names compared as they are, with no wildcard
// meaning for '[' or '*' in a sample name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Blocks until the popup is closed and passes on its result, which ERASE ALL compares with
// Accepted.
int runPopup(int type)
{
    MessageDlg popup(nullptr);
    popup.setMsgType(type);
    return popup.exec();
}

// The item has no owner until the caller gives it to a table with setItem, which then deletes it.
QTableWidgetItem* cell(const QString& text, bool centred)
{
    auto* item = new QTableWidgetItem(text);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

ReviewDlg::ReviewDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::ReviewDlg)
{
    kpics::initKestaPictures();
    setWindowFlags(Qt::FramelessWindowHint);
    background.load(QStringLiteral(":/review/UI/review/back.png"));
    titlePicture.load(QStringLiteral(":/review/UI/review/title.png"));
    headerIcon.load(QStringLiteral(":/common/UI/common/protocol.date.png"));
    layer2.load(QStringLiteral(":/review/UI/review/layer2.png"));
    layer3.load(QStringLiteral(":/review/UI/review/layer3.png"));
    layer4.load(QStringLiteral(":/review/UI/review/layer4.png"));
    tableHeader.load(QStringLiteral(":/previous_counts/UI/previous_counts/layer.png"));
    // A QRect made from two points includes both corners, so the first line covers y 140 to 151
    // and is 12 pixels high.
    for (int i = 0; i < review::kResultLines; ++i)
        lineRects[i] = QRect(QPoint(633, kLineTops[i]), QPoint(832, kLineTops[i] + 11));

    // Also connects the on_... slots by name, the list's currentTextChanged among them, so from
    // here on a change of the list's current item runs that slot.
    ui->setupUi(this);
    ui->TABLEWIDGET_CSV->hide();
    ui->LISTWIDGET_FILELIST->show();

    const QString scrollBar = QStringLiteral("QScrollBar:vertical { width: 26px; }");
    ui->LISTWIDGET_FILELIST->setStyleSheet(scrollBar);
    ui->LISTWIDGET_FILELIST->setFont(theApp.font15);
    QTableWidget* table = ui->TABLEWIDGET_CSV;
    table->setStyleSheet(scrollBar);
    QFont tableFont(QStringLiteral("DejaVu Sans"));
    tableFont.setPointSize(8);
    table->setFont(tableFont);
    table->setShowGrid(false);
    table->setGeometry(201, 119, 597, 359);
    table->setColumnCount(7);
    for (int c = 0; c < 7; ++c)
        table->setColumnWidth(c, kColumnWidths[c]);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();

    ui->BUTTON_ERASE_ALL->hide();
    ui->BUTTON_EXPORT_CSV->hide();
    // Needs the seven columns set above, since cells can only be placed in columns that exist.
    LoadCSV();
    enableLogButtons();

    connect(&searchTimer, &QTimer::timeout, this, &ReviewDlg::SearchUSB);
    connect(&popupTimer, &QTimer::timeout, this, &ReviewDlg::showSearchUSBDlg);
    // Without a monitor no stick signals arrive, and SearchUSB reports that no stick was found.
    if (theApp.mediaMonitor)
        connect(theApp.mediaMonitor, &MediaMonitor::detectSignal, this, &ReviewDlg::slotDetectSignal);

    // Both popups live as long as the dialog, so their visibility can be tested to keep the same
    // one from opening twice. They have no parent, so the destructor deletes them. The slots use
    // them without a null check, so they must exist before the first timeout.
    insertStickPopup = new MessageDlg(nullptr);
    insertStickPopup->setMsgType(kMsgInsertStick);
    searchingPopup = new MessageDlg(nullptr);
    searchingPopup->setMsgType(kMsgSearchingStick);
    // The first search waits for the event loop, so the constructor does not block in a popup.
    popupTimer.start(100);
}

ReviewDlg::~ReviewDlg()
{
    delete searchingPopup;
    delete insertStickPopup;
    delete ui;
}

void ReviewDlg::enableLogButtons()
{
    // Entry 0 is not counted as a record, just as LoadCSV skips it, so two entries mean one
    // record.
    const bool records = theApp.csvReaderWriter && theApp.csvReaderWriter->getCSV().size() >= 2;
    ui->BUTTON_EXPORT_CSV->setEnabled(records);
    ui->BUTTON_ERASE_ALL->setEnabled(records);
}

void ReviewDlg::ReviewMenuState(bool enable)
{
    ui->BUTTON_PREVIOUS_COUNTS->setEnabled(enable);
    ui->BUTTON_REVIEW_IMAGE->setEnabled(enable);
    ui->LISTWIDGET_FILELIST->setEnabled(enable);
    ui->BUTTON_HOME->setEnabled(enable);
    // Lets pending events run now, so the buttons can show their new state before the caller goes
    // on with blocking work.
    QCoreApplication::processEvents();
}

// ---- the stick --------------------------------------------------------------

void ReviewDlg::showSearchUSBDlg()
{
    // QTimer repeats by default; stopping it here makes each start give a single popup.
    popupTimer.stop();
    if (searchingPopup->isVisible())  // a search is on its way already
        return;
    // Started before exec(), which blocks here. The popup's own event loop delivers the timeout 50
    // ms later, and SearchUSB then closes the popup.
    searchTimer.start(50);
    searchingPopup->exec();
}

void ReviewDlg::SearchUSB()
{
    searchTimer.stop();
    // Hides the searching popup, but its exec() returns only when this slot has ended. An
    // insert-stick popup opened below therefore runs nested inside it.
    searchingPopup->done(0);
    stickFoundFlag = theApp.mediaMonitor && theApp.mediaMonitor->searchUSB();
    if (stickFoundFlag)
        DisplayImageList();
    else if (!insertStickPopup->isVisible())
        insertStickPopup->exec();
}

void ReviewDlg::slotDetectSignal(int state)
{
    if (state == kNoStick) {
        stickFoundFlag = false;
        // If a folder was selected, this runs the currentTextChanged slot with an empty text,
        // which also clears the thumbnail and the results.
        ui->LISTWIDGET_FILELIST->clear();
        if (!insertStickPopup->isVisible())
            insertStickPopup->exec();
        return;
    }
    // Starting a running timer begins its 100 ms again, so several signals in quick succession
    // lead to one search.
    popupTimer.start(100);
}

void ReviewDlg::DisplayImageList()
{
    const QString mnt = mountDir();
    const QStringList folders = QDir(mnt).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    QListWidget* list = ui->LISTWIDGET_FILELIST;
    list->clear();
    ImReaderWriter* tiff = theApp.imReaderWriter;
    if (!tiff)
        return;
    for (const QString& folder : folders) {
        const QString dir = mnt + QLatin1Char('/') + folder;
        // Only a file with its thumbnail directory: the QC tool's files have none.
        bool withThumbnail = false;
        for (const QString& tag : review::tagFilesOf(filesIn(dir), folder)) {
            if (tiff->getTiffDirectoryCounts(QFile::encodeName(dir + QLatin1Char('/') + tag).toStdString()) == 1) {
                withThumbnail = true;
                break;
            }
        }
        if (!withThumbnail)
            continue;
        auto* item = new QListWidgetItem(folder, list);
        item->setSizeHint(QSize(256, 40));
    }
}

// ---- the selected folder ---------------------------------------------------

void ReviewDlg::clearResults()
{
    for (QString& line : lines)
        line.clear();
    trypanBlue = false;
    // While this is off, paintEvent draws no thumbnail and a click opens no viewer.
    thumbnailFlag = false;
    thumbnail = QPixmap();
    std::memset(thumbnailBuffer, 0, sizeof thumbnailBuffer);
}

void ReviewDlg::on_LISTWIDGET_FILELIST_currentTextChanged(const QString& folder)
{
    // Results are shown only as read from the selected folder's own file: a
    // file that cannot be read shows none, not those of the file read before.
    clearResults();
    stem.clear();
    ImReaderWriter* tiff = theApp.imReaderWriter;
    if (!folder.isEmpty() && tiff) {
        const QString dir = mountDir() + QLatin1Char('/') + folder;
        // The stem as the file spells it: on a stick that tells case apart (or a copy of
        // one) the folder's own spelling would name no file.
        const QString tag = review::tagFileToShow(filesIn(dir), folder);
        stem = dir + QLatin1Char('/') + (tag.isEmpty() ? folder : tag.chopped(8));
        if (!tag.isEmpty()) {
            const unsigned char* bgra = tiff->_readThumbnail(QFile::encodeName(stem + "_TAG.tif").toStdString());
            if (bgra) {
                std::memcpy(thumbnailBuffer, bgra, sizeof thumbnailBuffer);
                thumbnail = QPixmap::fromImage(
                    QImage(thumbnailBuffer, ImReaderWriter::kThumbnailWidth, ImReaderWriter::kThumbnailHeight,
                           ImReaderWriter::kThumbnailWidth * 4, QImage::Format_RGB32)
                        .copy());
                thumbnailFlag = true;
                review::StoredResults r;
                tiff->getCountingResults(r.totalMantissa, r.totalExponent, r.liveMantissa, r.liveExponent,
                                         r.deadMantissa, r.deadExponent, r.viability, r.averageSize, r.dilutionFactor,
                                         r.totalNumber, r.liveNumber, r.deadNumber, r.spareA, r.spareB, r.spareC,
                                         r.spareD, r.spareE, r.spareF);
                trypanBlue = review::countedWithTrypanBlue(r);
                lines = review::resultLines(r);
            }
        }
    }
    repaint();
    QCoreApplication::processEvents();
}

void ReviewDlg::mousePressEvent(QMouseEvent* event)
{
    // The second argument of contains() leaves out the pixels on the edge of the rectangle.
    if (!thumbnailFlag || !thumbnailRect().contains(event->pos(), true))
        return;
    ReviewMenuState(false);
    {
        // The block destroys the viewer before the menu is enabled again.
        ReviewImageDlg viewer(nullptr);
        viewer.LoadImage(QFile::encodeName(stem + "_TAG.tif").toStdString());
        viewer.exec();
    }
    ReviewMenuState(true);
}

// ---- views -----------------------------------------------------------------

void ReviewDlg::setModeButtons(bool imageView)
{
    // The active view's button shows its pressed picture.
    if (imageView) {
        ui->BUTTON_REVIEW_IMAGE->setStyleSheet(buttonSheet(":/review/UI/review/reviewimage2.png",
                                                           ":/review/UI/review/reviewimage1.png",
                                                           ":/review/UI/review/reviewimage3.png"));
        ui->BUTTON_PREVIOUS_COUNTS->setStyleSheet(buttonSheet(":/review/UI/review/previous counts1.png",
                                                              ":/review/UI/review/previous counts2.png",
                                                              ":/review/UI/review/previous counts3.png"));
    } else {
        ui->BUTTON_REVIEW_IMAGE->setStyleSheet(buttonSheet(":/review/UI/review/reviewimage1.png",
                                                           ":/review/UI/review/reviewimage2.png",
                                                           ":/review/UI/review/reviewimage3.png"));
        ui->BUTTON_PREVIOUS_COUNTS->setStyleSheet(buttonSheet(":/review/UI/review/previous counts2.png",
                                                              ":/review/UI/review/previous counts1.png",
                                                              ":/review/UI/review/previous counts3.png"));
    }
}

void ReviewDlg::on_BUTTON_HOME_clicked()
{
    // Set before close(), so the number is already in place when control goes back to the caller.
    theApp.currentScreen = 0;
    close();
}

void ReviewDlg::on_BUTTON_PREVIOUS_COUNTS_clicked()
{
    // In currentScreen, 5 stands for the log view and 2 for the image view; pressing the button of
    // the active view does nothing.
    if (theApp.currentScreen == 5)
        return;
    theApp.currentScreen = 5;
    ui->BUTTON_ERASE_ALL->show();
    ui->BUTTON_EXPORT_CSV->show();
    ui->TABLEWIDGET_CSV->show();
    ui->LISTWIDGET_FILELIST->hide();
    background.load(QStringLiteral(":/previous_counts/UI/previous_counts/back.png"));
    // The flag and the two button style sheets change together, so the flag also tells which
    // button shows as pressed.
    if (imageViewFlag) {
        imageViewFlag = false;
        setModeButtons(false);
    }
    update();
}

void ReviewDlg::on_BUTTON_REVIEW_IMAGE_clicked()
{
    if (theApp.currentScreen == 2)
        return;
    theApp.currentScreen = 2;
    ui->BUTTON_ERASE_ALL->hide();
    ui->BUTTON_EXPORT_CSV->hide();
    ui->TABLEWIDGET_CSV->hide();
    ui->LISTWIDGET_FILELIST->show();
    background.load(QStringLiteral(":/review/UI/review/back.png"));
    if (!imageViewFlag) {
        imageViewFlag = true;
        setModeButtons(true);
    }
    update();
}

// ---- the log -----------------------------------------------------------------

void ReviewDlg::LoadCSV()
{
    QTableWidget* table = ui->TABLEWIDGET_CSV;
    table->clearContents();
    table->setRowCount(0);
    CSVReaderWriter* log = theApp.csvReaderWriter;
    if (!log)
        return;
    const std::vector<std::string> all = log->getCSV();
    if (all.size() < 2)
        return;
    // Walks backwards, so the last log entry gets the top rows. With 3 entries, entry 2 fills rows
    // 0 and 1, and entry 1 fills rows 2 and 3. The size check above keeps size() - 1 from wrapping
    // around on an empty log.
    for (size_t i = all.size() - 1; i >= 1; --i) {
        QString name, date, total, live, dead, viability, size, protocol, totalNumber, liveNumber, deadNumber;
        if (!log->parse(all[i], name, date, total, live, dead, viability, size, protocol, totalNumber, liveNumber,
                        deadNumber))
            continue;
        // Taken from the current row count and not from i, so an entry that fails to parse leaves
        // no gap.
        const int row = table->rowCount();
        // Each record takes two rows: name, concentrations and protocol above, date and cell
        // numbers below, where the last three columns stay empty.
        table->insertRow(row);
        table->insertRow(row + 1);
        table->setItem(row, 0, cell(name, false));
        table->setItem(row, 1, cell(total, true));
        table->setItem(row, 2, cell(live, true));
        table->setItem(row, 3, cell(dead, true));
        table->setItem(row, 4, cell(viability, true));
        table->setItem(row, 5, cell(size, true));
        table->setItem(row, 6, cell(protocol, false));
        table->setItem(row + 1, 0, cell(date, false));
        table->setItem(row + 1, 1, cell(totalNumber, true));
        table->setItem(row + 1, 2, cell(liveNumber, true));
        table->setItem(row + 1, 3, cell(deadNumber, true));
    }
}

bool ReviewDlg::exportLog()
{
    CSVReaderWriter* log = theApp.csvReaderWriter;
    if (!log)
        return false;
    const QString mnt = mountDir();
    // What an earlier save or export cut off left on the stick goes first.
    kio::removeStickWorkFiles(mnt);
    const QStringList taken =
        QDir(mnt).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Straight to the stick, under our work name until whole: no local copy that the
    // working directory (read-only or full) would refuse, none that a cut leaves behind.
    return kio::writeToStick(mnt + QLatin1Char('/') + review::exportFileName(QDate::currentDate(), taken),
                             log->reverseText());
}

void ReviewDlg::on_BUTTON_EXPORT_CSV_clicked()
{
    if (!stickFoundFlag) {
        runPopup(kMsgInsertStick);
        return;
    }
    if (exportLog()) {
        // The sync comes before the done message, because a user who reads it may pull the stick.
        kapp::syncFileSystems();
        runPopup(kMsgExportDone);
    } else {
        kplat::appendErrorLog(QStringLiteral(" CSV export fail(ReviewDlg::on_BUTTON_EXPORT_CSV_clicked())"));
        runPopup(kMsgExportFailed);
    }
}

void ReviewDlg::on_BUTTON_ERASE_ALL_clicked()
{
    // Any other way of closing the popup leaves the log untouched.
    if (runPopup(kMsgEraseConfirm) != QDialog::Accepted)
        return;
    QTableWidget* table = ui->TABLEWIDGET_CSV;
    table->clearContents();
    table->setRowCount(0);
    table->setShowGrid(false);
    table->repaint();
    if (theApp.csvReaderWriter)
        theApp.csvReaderWriter->erase();
    QFile::remove(QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV));
    // Any pointer to the old reader is invalid from here on, so a new one takes its place at once
    // and is written to the log path.
    delete theApp.csvReaderWriter;
    theApp.csvReaderWriter = new CSVReaderWriter(kLogLineLimit);
    theApp.csvReaderWriter->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
    // Asks the new reader, so both buttons go off unless it holds at least two entries.
    enableLogButtons();
}

// ---- painting ----------------------------------------------------------------

void ReviewDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 800, 480), background);
    painter.drawPixmap(QRect(201, 2, 597, 78), titlePicture);
    painter.drawPixmap(QRect(540, 0, 81, 80), headerIcon);
    kapp::drawHeaderTexts(painter, Qt::AlignVCenter);
    // In the log view only the column header is painted. It ends at y 119, where the table widget
    // begins.
    if (!imageViewFlag) {
        painter.drawPixmap(QRect(201, 80, 597, 39), tableHeader);
        return;
    }
    painter.drawPixmap(QRect(458, 119, 167, 261), layer2);
    painter.drawPixmap(QRect(625, 119, 173, 261), layer3);
    painter.drawPixmap(QRect(458, 380, 340, 98), layer4);
    painter.setPen(Qt::black);
    for (int i = 0; i < review::kResultLines; ++i) {
        // The rectangle goes with the line's index, so a line that is not shown leaves its place
        // empty and the others do not move up.
        if (review::lineShown(i, trypanBlue))
            kapp::drawScreenText(painter, lineRects[i], Qt::AlignVCenter, lines[i]);
    }
    // Drawn after the layer pictures, which would otherwise cover it.
    if (thumbnailFlag) {
        painter.drawPixmap(thumbnailRect(), thumbnail);
        kapp::drawScreenText(painter, QRect(633, 393, 40, 15), Qt::AlignRight, QStringLiteral("TAG"));
    }
}
