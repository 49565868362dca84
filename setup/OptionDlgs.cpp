/*
 * Implements two option screens that save at different moments. The staining screen changes
 * theApp.countingOption as soon as its confirmation popup is accepted, but writes the setting only
 * when Back is pressed. The counting screen keeps its choice in two buttons that mirror each
 * other, and Back copies it to both the settings and theApp.autoExposure.
 */
#include "OptionDlgs.h"

#include "ui_CountingOptionDlg.h"
#include "ui_StainingOptionDlg.h"

#include "ExitStatus.h"
#include "MessageDlg.h"
#include "Pictures.h"
#include "Settings.h"
#include "VuziZera.h"

#include <QPainter>

namespace {

#define OPTIONS ":/setup_countingoptions/UI/setup_countingoptions/"

constexpr int kMsgWithTb = 21;
constexpr int kMsgWithoutTb = 22;

// Selected: picture 1 normal, 2 pressed; not selected: 2 normal, 1 pressed.
QString optionSheet(const char* base, bool selected)
{
    // For the base "with trypan", a selected button shows "with trypan 1.png" and, while pressed,
    // "with trypan 2.png". A single arg() call fills %1 in all three rules and cannot mistake
    // inserted text for another marker.
    const QString normal = QString::fromLatin1(selected ? "1" : "2");
    const QString pressed = QString::fromLatin1(selected ? "2" : "1");
    return QStringLiteral("QPushButton {border-image: url(\"" OPTIONS "%1 %2.png\");}"
                          "QPushButton:pressed {border-image: url(\"" OPTIONS "%1 %3.png\");}"
                          "QPushButton:disabled {border-image: url(\"" OPTIONS "%1 3.png\");}")
        .arg(QLatin1String(base), normal, pressed);
}

// Blocks until the popup closes; any result other than 1 counts as a refusal, and the callers then
// leave the option unchanged.
bool confirm(int type)
{
    MessageExDlg popup(nullptr);
    popup.setMsgType(type);
    return popup.exec() == 1;
}

}  // namespace

StainingOptionDlg::StainingOptionDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::StainingOptionDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    background.load(QStringLiteral(OPTIONS "countiog option back.png"));
    title.load(QStringLiteral(OPTIONS "title.png"));
    LoadOption();
}

StainingOptionDlg::~StainingOptionDlg()
{
    delete ui;
}

// Restyles both buttons from the same value, so the option just left loses its selected look in
// the same call that marks the new one.
void StainingOptionDlg::LoadOption()
{
    ui->BUTTON_WITH_TB->setStyleSheet(optionSheet("with trypan", theApp.countingOption == ksettings::kWithTrypanBlue));
    ui->BUTTON_WITHOUT_TB->setStyleSheet(
        optionSheet("without trypan", theApp.countingOption == ksettings::kWithoutTrypanBlue));
}

void StainingOptionDlg::on_BUTTON_WITH_TB_clicked()
{
    if (!confirm(kMsgWithTb))
        return;
    theApp.countingOption = ksettings::kWithTrypanBlue;
    LoadOption();
}

void StainingOptionDlg::on_BUTTON_WITHOUT_TB_clicked()
{
    if (!confirm(kMsgWithoutTb))
        return;
    theApp.countingOption = ksettings::kWithoutTrypanBlue;
    LoadOption();
}

void StainingOptionDlg::on_BUTTON_BACK_clicked()
{
    ksettings::write(ksettings::kCountingOption, std::to_string(theApp.countingOption));
    // The count screen takes its staining text from theApp.countingOption each
    // time it starts a live view.
    close();
}

void StainingOptionDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 800, 480), background);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
}

CountingOptionDlg::CountingOptionDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::CountingOptionDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    // Any text other than exactly "yes" shows the option as off.
    const bool on = ksettings::read(ksettings::kAutoExposure) == "yes";
    ui->BUTTON_AUTO_EXPOSURE_ON->setChecked(on);
    ui->BUTTON_AUTO_EXPOSURE_OFF->setChecked(!on);
}

CountingOptionDlg::~CountingOptionDlg()
{
    delete ui;
}

// Changing the other button fires its own toggled slot, which sets this one again. The chain ends
// there because setChecked() emits nothing when the state stays the same: ON becoming true sets
// OFF to false, whose slot sets ON to true, which it already is.
void CountingOptionDlg::on_BUTTON_AUTO_EXPOSURE_ON_toggled(bool checked)
{
    ui->BUTTON_AUTO_EXPOSURE_ON->setChecked(checked);
    ui->BUTTON_AUTO_EXPOSURE_OFF->setChecked(!checked);
}

void CountingOptionDlg::on_BUTTON_AUTO_EXPOSURE_OFF_toggled(bool checked)
{
    ui->BUTTON_AUTO_EXPOSURE_OFF->setChecked(checked);
    ui->BUTTON_AUTO_EXPOSURE_ON->setChecked(!checked);
}

void CountingOptionDlg::on_BUTTON_BACK_clicked()
{
    const bool on = ui->BUTTON_AUTO_EXPOSURE_ON->isChecked();
    ksettings::write(ksettings::kAutoExposure, on ? "yes" : "no");
    theApp.autoExposure = on;
    // Comes after the write, so that the new value is among the data being synced.
    kapp::syncFileSystems();
    close();
}
