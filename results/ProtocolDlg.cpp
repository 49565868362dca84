#include "ProtocolDlg.h"
#include "ScreenText.h"

#include "MessageDlg.h"
#include "Pictures.h"
#include "ProtocolRules.h"
#include "ProtocolSaveDlg.h"
#include "Settings.h"
#include "VuziZera.h"
#include "ui_ProtocolDlg.h"

#include "Log.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>

namespace {

// Message types of the popups used here.
constexpr int kMsgLoaded = 7;
constexpr int kMsgDeleteConfirm = 8;
constexpr int kMsgBuiltIn = 9;
constexpr int kMsgListFull = 11;

// Blocks until the popup is closed; the result matters only for the delete question.
int runPopup(int type)
{
    MessageDlg popup(nullptr);
    popup.setMsgType(type);
    return popup.exec();
}

}  // namespace

ProtocolDlg::ProtocolDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::ProtocolDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    title.load(QStringLiteral(":/protocol/UI/protocol/title.png"));
    headerIcon.load(QStringLiteral(":/common/UI/common/protocol.date.png"));
    ui->LIST_PROTOCOL->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 26px; }"));
    const std::string currentPath = kproto::protocolIniPath(theApp.protocolName);
    DisplayProtocolList();
    LoadProtocol(currentPath);
    ProtocolButtonState(false);
    // Assigned here as well because the row handler sets them only if the list has a row for the
    // current protocol.
    protocol.name = theApp.protocolName;
    protocol.iniPath = currentPath;
}

ProtocolDlg::~ProtocolDlg()
{
    delete ui;
}

void ProtocolDlg::DisplayProtocolList()
{
    const QStringList files =
        QDir(kplat::appDir()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QListWidget* list = ui->LIST_PROTOCOL;
    list->clear();
    for (const QString& name : protocols::listedNames(files)) {
        // Passing the list as parent both appends the item and makes the list its owner, so clear
        // deletes it.
        auto* item = new QListWidgetItem(name, list);
        item->setSizeHint(QSize(199, 40));
    }
    // Selecting the row runs on_LIST_PROTOCOL_currentTextChanged, so rebuilding the list also
    // reloads the current protocol from its file and locks the step buttons.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == theApp.protocolName)
            list->setCurrentRow(row);
    }
}

void ProtocolDlg::on_LIST_PROTOCOL_currentTextChanged(const QString& currentText)
{
    // Emptying the list reports an empty row: there is no protocol to show then.
    if (currentText.isEmpty())
        return;
    // Name and path change before the load, since LoadProtocol hands protocol.name to the reader.
    protocol.name = currentText;
    protocol.iniPath = kproto::protocolIniPath(currentText);
    LoadProtocol(protocol.iniPath);
    ProtocolButtonState(false);
}

void ProtocolDlg::LoadProtocol(std::string path)
{
    const protocol_t read = kproto::readProtocolFile(protocol.name, path, kproto::Reader::ProtocolScreen);
    // Only the seven values are taken over; name and path remain the caller's business.
    protocol.dilutionFactor = read.dilutionFactor;
    protocol.noiseReduction = read.noiseReduction;
    protocol.liveCellDetection = read.liveCellDetection;
    protocol.roundness = read.roundness;
    protocol.minCellSize = read.minCellSize;
    protocol.maxCellSize = read.maxCellSize;
    protocol.declusteringLevel = read.declusteringLevel;
    showValues();
    // Lets the labels repaint at once. Waiting taps are delivered too, so another slot of this
    // screen may run before this call returns.
    QCoreApplication::processEvents();
}

void ProtocolDlg::showValues()
{
    ui->LABEL_DILUTION_FACTOR->setText(QString::number(protocol.dilutionFactor));
    ui->LABEL_NOISE_REDUCTION->setText(QString::number(protocol.noiseReduction));
    ui->LABEL_LIVE_CELL_DETECTION->setText(QString::number(protocol.liveCellDetection));
    ui->LABEL_ROUNDNESS->setText(QString::number(protocol.roundness));
    ui->LABEL_MIN_CELL_SIZE->setText(QString::number(protocol.minCellSize));
    ui->LABEL_MAX_CELL_SIZE->setText(QString::number(protocol.maxCellSize));
    ui->LABEL_DECLUSTERING_LEVEL->setText(convertDeclusteringLevelToString(protocol.declusteringLevel));
}

// Covers the step buttons only. Edit unlocks them; selecting a row or loading locks them again.
void ProtocolDlg::ProtocolButtonState(bool enable)
{
    QPushButton* buttons[] = {
        ui->BUTTON_DILUTION_FACTOR_UP,       ui->BUTTON_DILUTION_FACTOR_DOWN,  ui->BUTTON_NOISE_REDUCTION_UP,
        ui->BUTTON_NOISE_REDUCTION_DOWN,     ui->BUTTON_LIVE_CELL_DETECTION_UP, ui->BUTTON_LIVE_CELL_DETECTION_DOWN,
        ui->BUTTON_ROUNDNESS_UP,             ui->BUTTON_ROUNDNESS_DOWN,        ui->BUTTON_MIN_CELL_SIZE_UP,
        ui->BUTTON_MIN_CELL_SIZE_DOWN,       ui->BUTTON_MAX_CELL_SIZE_UP,      ui->BUTTON_MAX_CELL_SIZE_DOWN,
        ui->BUTTON_DECLUSTERING_LEVEL_UP,    ui->BUTTON_DECLUSTERING_LEVEL_DOWN,
    };
    for (QPushButton* b : buttons)
        b->setEnabled(enable);
}

// ---- value buttons -----------------------------------------------------------

void ProtocolDlg::on_BUTTON_DILUTION_FACTOR_UP_clicked()
{
    // Like the other step slots, this changes the working copy and redraws the labels; the file is
    // untouched until the protocol is written.
    protocol.dilutionFactor = protocols::dilutionUp(protocol.dilutionFactor);
    showValues();
}

void ProtocolDlg::on_BUTTON_DILUTION_FACTOR_DOWN_clicked()
{
    protocol.dilutionFactor = protocols::dilutionDown(protocol.dilutionFactor);
    showValues();
}

void ProtocolDlg::on_BUTTON_NOISE_REDUCTION_UP_clicked()
{
    // The second argument is the bound for the step: 10 going up, 1 going down.
    protocol.noiseReduction = protocols::stepUp(protocol.noiseReduction, 10);
    showValues();
}

void ProtocolDlg::on_BUTTON_NOISE_REDUCTION_DOWN_clicked()
{
    protocol.noiseReduction = protocols::stepDown(protocol.noiseReduction, 1);
    showValues();
}

void ProtocolDlg::on_BUTTON_LIVE_CELL_DETECTION_UP_clicked()
{
    protocol.liveCellDetection = protocols::stepUp(protocol.liveCellDetection, 9);
    showValues();
}

void ProtocolDlg::on_BUTTON_LIVE_CELL_DETECTION_DOWN_clicked()
{
    protocol.liveCellDetection = protocols::stepDown(protocol.liveCellDetection, 1);
    showValues();
}

void ProtocolDlg::on_BUTTON_ROUNDNESS_UP_clicked()
{
    protocol.roundness = protocols::stepUp(protocol.roundness, 100);
    showValues();
}

void ProtocolDlg::on_BUTTON_ROUNDNESS_DOWN_clicked()
{
    protocol.roundness = protocols::stepDown(protocol.roundness, 0);
    showValues();
}

void ProtocolDlg::on_BUTTON_MIN_CELL_SIZE_UP_clicked()
{
    // The bound depends on the other size, so that the minimum stays below the maximum: with a
    // maximum of 20 the minimum can be raised to 19.
    protocol.minCellSize = protocols::stepUp(protocol.minCellSize, protocol.maxCellSize - 1);
    showValues();
}

void ProtocolDlg::on_BUTTON_MIN_CELL_SIZE_DOWN_clicked()
{
    protocol.minCellSize = protocols::stepDown(protocol.minCellSize, 3);
    showValues();
}

void ProtocolDlg::on_BUTTON_MAX_CELL_SIZE_UP_clicked()
{
    protocol.maxCellSize = protocols::stepUp(protocol.maxCellSize, 60);
    showValues();
}

void ProtocolDlg::on_BUTTON_MAX_CELL_SIZE_DOWN_clicked()
{
    // The counterpart of the minimum's bound: with a minimum of 8 the maximum can be lowered to 9.
    // The outer bounds of the pair are 3 and 60.
    protocol.maxCellSize = protocols::stepDown(protocol.maxCellSize, protocol.minCellSize + 1);
    showValues();
}

void ProtocolDlg::on_BUTTON_DECLUSTERING_LEVEL_UP_clicked()
{
    protocol.declusteringLevel = protocols::declusteringUp(protocol.declusteringLevel);
    showValues();
}

void ProtocolDlg::on_BUTTON_DECLUSTERING_LEVEL_DOWN_clicked()
{
    protocol.declusteringLevel = protocols::declusteringDown(protocol.declusteringLevel);
    showValues();
}

// ---- actions -----------------------------------------------------------------

void ProtocolDlg::on_BUTTON_EDIT_clicked()
{
    // Refused before unlocking, so the step buttons stay disabled for a built-in protocol.
    if (protocols::isBuiltIn(protocol.name)) {
        runPopup(kMsgBuiltIn);
        return;
    }
    ProtocolButtonState(true);
}

void ProtocolDlg::on_BUTTON_LOAD_clicked()
{
    // The protocol's file first, the name that makes it current last: a cut
    // between them leaves the old current protocol, its values untouched.
    // A write that did not happen makes nothing current and says nothing was
    // loaded; the values stay as shown for another try.
    if (!kproto::writeProtocol(protocol) ||
        !ksettings::writeAll({{ksettings::kProtocolName, protocol.name.toUtf8().toStdString()}})) {
        kplat::appendErrorLog(QStringLiteral(" Protocol write fail(ProtocolDlg)"));
        return;
    }
    theApp.protocolName = protocol.name;
    repaint();
    runPopup(kMsgLoaded);
    ProtocolButtonState(false);
}

void ProtocolDlg::on_BUTTON_DELETE_clicked()
{
    if (runPopup(kMsgDeleteConfirm) != QDialog::Accepted)
        return;
    if (protocols::isBuiltIn(protocol.name)) {
        runPopup(kMsgBuiltIn);
        return;
    }
    // Stored as well: after a restart the deleted protocol would be current again.
    // Stored before the file goes: a cut between the two leaves the protocol
    // listed, not a current protocol without a file.
    ksettings::write(ksettings::kProtocolName, kproto::kDefaultName);
    QFile::remove(QString::fromStdString(protocol.iniPath));
    protocol.name = QLatin1String(kproto::kDefaultName);
    protocol.iniPath = kproto::protocolIniPath(protocol.name);
    theApp.protocolName = protocol.name;
    DisplayProtocolList();
    LoadProtocol(protocol.iniPath);
    update();
}

void ProtocolDlg::on_BUTTON_SAVE_AS_clicked()
{
    if (ui->LIST_PROTOCOL->count() >= protocols::kListLimit) {
        runPopup(kMsgListFull);
        return;
    }
    {
        ProtocolSaveDlg save(nullptr);
        save.setFilename(protocol.name);
        // Hands over the working copy, including steps not yet written to the file.
        save.setData(protocol);
        save.exec();
    }
    // Runs whatever the dialog returned. Selecting the current protocol again replaces the working
    // copy with the values in its file.
    DisplayProtocolList();
}

void ProtocolDlg::on_BUTTON_HOME_clicked()
{
    // Leaving writes nothing, so values stepped since the last load stay out of the file.
    theApp.currentScreen = 0;
    close();
}

void ProtocolDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);  // the form's background style sheet
    QPainter painter(this);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
    // Drawn after the title, whose area it overlaps, so the icon lies on top.
    painter.drawPixmap(QRect(540, 0, 81, 80), headerIcon);
    kapp::drawHeaderTexts(painter, Qt::AlignLeft | Qt::AlignVCenter);
}
