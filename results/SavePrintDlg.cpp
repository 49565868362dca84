#include "SavePrintDlg.h"

#include "CSVReaderWriter.h"
#include "KeyEvents.h"
#include "Log.h"
#include "MediaMonitor.h"
#include "Paths.h"
#include "Pictures.h"
#include "ReportPrinter.h"
#include "SaveJob.h"
#include "SaveTexts.h"
#include "SavingDlg.h"
#include "SavingThread.h"
#include "StickFiles.h"
#include "Utils.h"
#include "VuziZera.h"
#include "ui_SavePrintDlg.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <memory>

namespace {

// Longest name the field keeps, in characters; on_EDIT_FILENAME_textChanged cuts anything beyond
// it.
constexpr int kNameLimit = 23;
constexpr int kMinFreeMiB = 20;  // 19 MiB or less is refused

// Popups of MessageDlg used here.
enum Popup {
    kSaveFailed = 0,
    kNoName = 1,
    kStickFull = 2,
    kNoOutput = 3,
    kSearching = 16,
    kInsertStick = 17,
    kPrinterFailed = 18,
    kNoPaper = 20,
};

QString threeStateSheet(const QString& normal, const QString& pressed, const QString& disabled)
{
    // The three-argument arg() fills all markers in one pass, so a '%' inside a path would not be
    // taken for a marker.
    return QStringLiteral("QPushButton {border-image: url(%1);}\nQPushButton:pressed {border-image: url(%2);}\n"
                          "QPushButton:disabled {border-image: url(%3);}")
        .arg(normal, pressed, disabled);
}

// A chosen output shows its "-1" picture and "-2" when pressed; one not chosen
// the other way round.
QString outputSheet(const char* stem, bool chosen)
{
    const QString base = QStringLiteral(":/save_print/UI/save_print/") + QLatin1String(stem);
    const QString on = base + QLatin1String("-1.png");
    const QString off = base + QLatin1String("-2.png");
    return threeStateSheet(chosen ? on : off, chosen ? off : on, base + QLatin1String("-3.png"));
}

}  // namespace

SavePrintDlg::SavePrintDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SavePrintDlg)
{
    kpics::initKestaPictures();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->setupUi(this);
    // Comes after setupUi because it also sets the style sheets of the output buttons, which do
    // not exist before.
    LoadImages();
    ui->EDIT_FILENAME->setAcceptRichText(false);
    ui->EDIT_FILENAME->setFocus();
    ui->EDIT_FILENAME->moveCursor(QTextCursor::End);
    ui->BUTTON_KEY_CLEAR->setEnabled(!ui->EDIT_FILENAME->toPlainText().isEmpty());
    ui->EDIT_FILENAME->setAlignment(Qt::AlignVCenter);
    ui->EDIT_FILENAME->setFont(theApp.font35);
    keys::fitNameLine(ui->EDIT_FILENAME);
    // The search popup is a member used again by each press of Enter, so its type is set just
    // once.
    searching_.setMsgType(kSearching);
}

SavePrintDlg::~SavePrintDlg()
{
    delete ui;
}

void SavePrintDlg::LoadImages()
{
    background_.load(QStringLiteral(":/save_print/UI/save_print/back.png"));
    setOutputSheets();
}

void SavePrintDlg::setOutputSheets()
{
    // All three sheets are rebuilt from the flags whichever one changed, so the pictures cannot
    // drift from what Enter will save.
    ui->BUTTON_ANALYZED_IMAGE_ON->setStyleSheet(outputSheet("analyzedimage", analyzedImage_));
    ui->BUTTON_RAW_IMAGE_ON->setStyleSheet(outputSheet("rawimage", rawImage_));
    ui->BUTTON_REPORT_ON->setStyleSheet(outputSheet("report", report_));
}

void SavePrintDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(QRect(0, 0, 800, 480), background_);
}

void SavePrintDlg::showPopup(int type)
{
    // exec() blocks until the popup is closed, so a caller that returns right after this call does
    // so once the user has seen the message.
    MessageDlg popup(this);
    popup.setMsgType(type);
    popup.exec();
}

void SavePrintDlg::on_BUTTON_BACK_clicked()
{
    close();
}

void SavePrintDlg::on_BUTTON_ANALYZED_IMAGE_ON_clicked()
{
    analyzedImage_ = !analyzedImage_;
    setOutputSheets();
}

void SavePrintDlg::on_BUTTON_RAW_IMAGE_ON_clicked()
{
    rawImage_ = !rawImage_;
    setOutputSheets();
}

void SavePrintDlg::on_BUTTON_REPORT_ON_clicked()
{
    report_ = !report_;
    setOutputSheets();
}

void SavePrintDlg::ProcessKey(QChar c)
{
    // Letter keys pass lower case and are raised here while shift is on. Shift is a lock: it holds
    // until its key is pressed again. Digits and the space have no upper case and pass unchanged.
    if (shift_)
        c = c.toUpper();
    keys::sendKey(ui->EDIT_FILENAME, c);
}

void SavePrintDlg::on_BUTTON_KEY_1_clicked()
{
    ProcessKey(QLatin1Char('1'));
}

void SavePrintDlg::on_BUTTON_KEY_2_clicked()
{
    ProcessKey(QLatin1Char('2'));
}

void SavePrintDlg::on_BUTTON_KEY_3_clicked()
{
    ProcessKey(QLatin1Char('3'));
}

void SavePrintDlg::on_BUTTON_KEY_4_clicked()
{
    ProcessKey(QLatin1Char('4'));
}

void SavePrintDlg::on_BUTTON_KEY_5_clicked()
{
    ProcessKey(QLatin1Char('5'));
}

void SavePrintDlg::on_BUTTON_KEY_6_clicked()
{
    ProcessKey(QLatin1Char('6'));
}

void SavePrintDlg::on_BUTTON_KEY_7_clicked()
{
    ProcessKey(QLatin1Char('7'));
}

void SavePrintDlg::on_BUTTON_KEY_8_clicked()
{
    ProcessKey(QLatin1Char('8'));
}

void SavePrintDlg::on_BUTTON_KEY_9_clicked()
{
    ProcessKey(QLatin1Char('9'));
}

void SavePrintDlg::on_BUTTON_KEY_0_clicked()
{
    ProcessKey(QLatin1Char('0'));
}

void SavePrintDlg::on_BUTTON_KEY_Q_clicked()
{
    ProcessKey(QLatin1Char('q'));
}

void SavePrintDlg::on_BUTTON_KEY_W_clicked()
{
    ProcessKey(QLatin1Char('w'));
}

void SavePrintDlg::on_BUTTON_KEY_E_clicked()
{
    ProcessKey(QLatin1Char('e'));
}

void SavePrintDlg::on_BUTTON_KEY_R_clicked()
{
    ProcessKey(QLatin1Char('r'));
}

void SavePrintDlg::on_BUTTON_KEY_T_clicked()
{
    ProcessKey(QLatin1Char('t'));
}

void SavePrintDlg::on_BUTTON_KEY_Y_clicked()
{
    ProcessKey(QLatin1Char('y'));
}

void SavePrintDlg::on_BUTTON_KEY_U_clicked()
{
    ProcessKey(QLatin1Char('u'));
}

void SavePrintDlg::on_BUTTON_KEY_I_clicked()
{
    ProcessKey(QLatin1Char('i'));
}

void SavePrintDlg::on_BUTTON_KEY_O_clicked()
{
    ProcessKey(QLatin1Char('o'));
}

void SavePrintDlg::on_BUTTON_KEY_P_clicked()
{
    ProcessKey(QLatin1Char('p'));
}

void SavePrintDlg::on_BUTTON_KEY_A_clicked()
{
    ProcessKey(QLatin1Char('a'));
}

void SavePrintDlg::on_BUTTON_KEY_S_clicked()
{
    ProcessKey(QLatin1Char('s'));
}

void SavePrintDlg::on_BUTTON_KEY_D_clicked()
{
    ProcessKey(QLatin1Char('d'));
}

void SavePrintDlg::on_BUTTON_KEY_F_clicked()
{
    ProcessKey(QLatin1Char('f'));
}

void SavePrintDlg::on_BUTTON_KEY_G_clicked()
{
    ProcessKey(QLatin1Char('g'));
}

void SavePrintDlg::on_BUTTON_KEY_H_clicked()
{
    ProcessKey(QLatin1Char('h'));
}

void SavePrintDlg::on_BUTTON_KEY_J_clicked()
{
    ProcessKey(QLatin1Char('j'));
}

void SavePrintDlg::on_BUTTON_KEY_K_clicked()
{
    ProcessKey(QLatin1Char('k'));
}

void SavePrintDlg::on_BUTTON_KEY_L_clicked()
{
    ProcessKey(QLatin1Char('l'));
}

void SavePrintDlg::on_BUTTON_KEY_Z_clicked()
{
    ProcessKey(QLatin1Char('z'));
}

void SavePrintDlg::on_BUTTON_KEY_X_clicked()
{
    ProcessKey(QLatin1Char('x'));
}

void SavePrintDlg::on_BUTTON_KEY_C_clicked()
{
    ProcessKey(QLatin1Char('c'));
}

void SavePrintDlg::on_BUTTON_KEY_V_clicked()
{
    ProcessKey(QLatin1Char('v'));
}

void SavePrintDlg::on_BUTTON_KEY_B_clicked()
{
    ProcessKey(QLatin1Char('b'));
}

void SavePrintDlg::on_BUTTON_KEY_N_clicked()
{
    ProcessKey(QLatin1Char('n'));
}

void SavePrintDlg::on_BUTTON_KEY_M_clicked()
{
    ProcessKey(QLatin1Char('m'));
}

void SavePrintDlg::on_BUTTON_KEY_SPACE_clicked()
{
    ProcessKey(QLatin1Char(' '));
}

void SavePrintDlg::on_BUTTON_KEY_DEL_clicked()
{
    ProcessKey(QChar(keys::kDeleteCode));
}

void SavePrintDlg::on_BUTTON_KEY_BAR_clicked()
{
    // Upper-casing does not turn '-' into '_', so this key has to pick its character itself.
    ProcessKey(QLatin1Char(shift_ ? '_' : '-'));
}

void SavePrintDlg::on_BUTTON_KEY_SHIFT_clicked()
{
    shift_ = !shift_;
    const QString k = QStringLiteral(":/key/UI/key/");
    // The shift key and the bar key change pictures together, so that the bar key shows the
    // character it will type.
    if (shift_) {
        ui->BUTTON_KEY_SHIFT->setStyleSheet(threeStateSheet(k + "arrow-4.png", k + "arrow-5.png", k + "arrow-3.png"));
        ui->BUTTON_KEY_BAR->setStyleSheet(threeStateSheet(k + "under1.png", k + "under2.png", k + "under3.png"));
    } else {
        ui->BUTTON_KEY_SHIFT->setStyleSheet(threeStateSheet(k + "arrow-1.png", k + "arrow-2.png", k + "arrow-3.png"));
        ui->BUTTON_KEY_BAR->setStyleSheet(threeStateSheet(k + "hyp-1.png", k + "hyp-2.png", k + "hyp-3.png"));
    }
}

void SavePrintDlg::on_BUTTON_KEY_CLEAR_clicked()
{
    // Clearing runs the textChanged slot, which only ever enables the clear button; it is switched
    // off here afterwards.
    ui->EDIT_FILENAME->clear();
    ui->BUTTON_KEY_CLEAR->setEnabled(false);
}

void SavePrintDlg::on_BUTTON_ADD_DATETIME_clicked()
{
    // The stamp takes 8 + 1 + 6 = 15 characters, which leaves 8 of the 23 for other text. With
    // more than that in the field, the textChanged slot cuts the name back to the limit. The C
    // locale keeps the digits independent of the system language.
    ui->EDIT_FILENAME->insertPlainText(QLocale::c().toString(QDateTime::currentDateTime(), "ddMMyyyy_hhmmss"));
}

void SavePrintDlg::on_EDIT_FILENAME_textChanged()
{
    QTextEdit* edit = ui->EDIT_FILENAME;
    const QString text = edit->toPlainText();
    // The name becomes a folder, file and log name: a USB keyboard or a paste
    // must not bring in '/', '.', ',', '%', line breaks or the like.
    const QString kept = nameCharactersOnly(text);
    if (kept != text || text.size() > kNameLimit) {
        // The corrections below change the text themselves; without the blocker each would call
        // this slot again.
        const QSignalBlocker block(edit);
        if (kept != text) {
            // setPlainText puts the cursor back at the start, so its place is worked out
            // beforehand as the number of kept characters before it. With "ab/c" and the cursor
            // behind the '/', position 3 becomes 2, between 'b' and 'c' of "abc".
            const int cursorAt = nameCharactersOnly(text.left(edit->textCursor().position())).size();
            edit->setPlainText(kept);
            QTextCursor c = edit->textCursor();
            c.setPosition(cursorAt);
            edit->setTextCursor(c);
        }
        // Cut back to the limit before the cursor, so what was just inserted goes.
        keys::cutBackToLimit(edit, kNameLimit);
    }
    if (!edit->toPlainText().isEmpty())
        ui->BUTTON_KEY_CLEAR->setEnabled(true);
}

void SavePrintDlg::on_EDIT_FILENAME_selectionChanged()
{
    ui->EDIT_FILENAME->setFocus();
}

void SavePrintDlg::searchUSB()
{
    // Runs from the timer inside the event loop of searching_.exec(). The result is left in
    // stickFound_ for the Enter slot, and accept() ends the popup so that the slot goes on.
    // Without a media monitor the answer is "no stick".
    stickFound_ = theApp.mediaMonitor && theApp.mediaMonitor->searchUSB();
    searching_.accept();
}

void SavePrintDlg::on_BUTTON_KEY_ENTER_clicked()
{
    QTimer::singleShot(200, this, &SavePrintDlg::searchUSB);
    searching_.exec();
    if (!stickFound_) {
        showPopup(kInsertStick);
        return;
    }
    if (!analyzedImage_ && !rawImage_ && !report_) {
        showPopup(kNoOutput);
        return;
    }
    const QString typed = ui->EDIT_FILENAME->toPlainText();
    if (typed.isEmpty() || isBlankName(typed)) {
        showPopup(kNoName);
        return;
    }
    if (getDiskFreeSpace() < kMinFreeMiB) {
        showPopup(kStickFull);
        return;
    }
    // Each output is written on the instrument's own storage first: when that refuses, nothing
    // goes to the stick, not even the sample's folder.
    if (!SavingThread::draftsWritable()) {
        kplat::appendErrorLog(QStringLiteral(" Local save failed(SavePrintDlg)"));
        showPopup(kSaveFailed);
        return;
    }
    const QString mnt = kplat::path(QStringLiteral("/mnt"));
    // What an earlier save or export cut off left on the stick goes first (a sample
    // folder that held only that goes too, so its name is free again).
    kio::removeStickWorkFiles(mnt);
    const QString folder = saving::uniqueFolderName(mnt, nameCharactersOnly(typed).trimmed());
    if (!QDir(mnt).mkdir(folder)) {
        showPopup(kSaveFailed);
        return;
    }
    folderName_ = folder;
    if (theApp.csvReaderWriter) {
        theApp.csvReaderWriter->replaceName(folder.toUtf8().toStdString());
        theApp.csvReaderWriter->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
    }

    // Taken once, here on the GUI thread: the threads only read this copy.
    const auto job = std::make_shared<const saving::SaveJob>(saving::jobFromApp());
    SavingDlg saving(nullptr);
    saving.SetJob(job);
    const bool chosen[3] = {analyzedImage_, rawImage_, report_};
    for (int kind = 0; kind < 3; ++kind) {
        if (!chosen[kind])
            continue;
        saving.SetFilename(folderName_);
        saving.SetInitialize(kind);
        saving.exec();
        if (!saving.succeeded()) {
            // The outputs after a failed one would fail the same way (a full or
            // pulled stick); the user is told at once. A folder that holds nothing
            // goes again (rmdir leaves a folder with any file in it).
            QDir(mnt).rmdir(folder);
            showPopup(kSaveFailed);
            return;
        }
    }
}

void SavePrintDlg::on_BUTTON_PRINT_clicked()
{
    // Takes the values at the moment of the press and the name just as it stands in the field,
    // even when empty. Only the two failures below raise a popup; with any other result the screen
    // simply stays as it is.
    const saving::PrintResult r =
        saving::printReport(saving::printedReportLines(saving::valuesFromApp(), ui->EDIT_FILENAME->toPlainText()));
    if (r == saving::PrintResult::PortFailed)
        showPopup(kPrinterFailed);
    else if (r == saving::PrintResult::NoPaper)
        showPopup(kNoPaper);
}
