#include "SetupDlg.h"
#include "ScreenText.h"

#include "CalibrateAutofocusDlg.h"
#include "CalibrateBackgroundDlg.h"
#include "IQOQDlg.h"
#include "OptionDlgs.h"
#include "SetupLogic.h"
#include "Setup_DateTimeDlg.h"
#include "UpdateSoftwareDlg.h"
#include "WorkerCamera.h"
#include "ui_SetupDlg.h"

#include "HomeDlg.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "VuziZera.h"

#include <QDateTime>
#include <QPainter>

SetupDlg::SetupDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::SetupDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // on_BUTTON_HOME_clicked() sets this back to 0 when the menu closes.
    theApp.currentScreen = 4;
    ui->BUTTON_IQOQ->hide();
    title.load(QStringLiteral(":/setup/UI/setup/title.png"));
    headerIcon.load(QStringLiteral(":/common/UI/common/protocol.date.png"));
    ui->LABEL_SOFTWARE_UPDATE_DATE->setText(theApp.softwareUpdateTime);
    ui->LABEL_SOFTWARE_VERSION->setText(theApp.softwareVersion);
    ui->LABEL_CALIBRATION_BACKGROUND_UPDATE_DATE->setText(theApp.calibrationUpdateTime);
    ui->LABEL_CALIBRATION_BACKGROUND_VALUE->setText(theApp.calibrationValueText);
    ui->LABEL_CALIBRATION_AUTOFOCUS_UPDATE_DATE->setText(theApp.autofocusUpdateTime);
    ui->LABEL_CALIBRATION_AUTOFOCUS_VALUE->setText(theApp.lensCenterText);
}

SetupDlg::~SetupDlg()
{
    delete ui;
}

void SetupDlg::closeCamera()
{
    // Both tests are needed: the pointer may be null, and an existing camera may already be
    // closed.
    if (theApp.camera && theApp.camera->isOpen)
        theApp.camera->close();
}

void SetupDlg::reopenCamera()
{
    // Opening is left to the home screen, so without one the camera stays closed.
    if (theApp.homeDlg)
        theApp.homeDlg->openCamera();
}

void SetupDlg::on_BUTTON_HOME_clicked()
{
    theApp.currentScreen = 0;
    close();
}

void SetupDlg::on_BUTTON_STAINING_OPTIONS_clicked()
{
    closeCamera();
    StainingOptionDlg* dlg = new StainingOptionDlg(nullptr);
    dlg->exec();
    delete dlg;
    reopenCamera();
}

void SetupDlg::on_BUTTON_COUNTING_OPTIONS_clicked()
{
    CountingOptionDlg dlg(nullptr);
    dlg.exec();
}

void SetupDlg::on_BUTTON_FIRMWARE_UPDATE_clicked()
{
    UpdateSoftwareDlg* dlg = new UpdateSoftwareDlg(nullptr);
    dlg->exec();
    delete dlg;
    // An update changes both.
    ui->LABEL_SOFTWARE_UPDATE_DATE->setText(theApp.softwareUpdateTime);
    ui->LABEL_SOFTWARE_VERSION->setText(theApp.softwareVersion);
}

void SetupDlg::on_BUTTON_DATE_TIME_clicked()
{
    dateTimeDlg = new Setup_DateTimeDlg(nullptr);
    dateTimeDlg->exec();
    delete dateTimeDlg;
    dateTimeDlg = nullptr;

    slotUpdateCalibrationValue();
    theApp.setDateText(HomeDlg::headerDateText(QDateTime::currentDateTime()));
    update();
    if (theApp.leaveToShell)
        on_BUTTON_HOME_clicked();
}

void SetupDlg::on_BUTTON_CALIBRATE_BACKGROUND_clicked()
{
    if (calibrateBackgroundDlg) {
        delete calibrateBackgroundDlg;
        calibrateBackgroundDlg = nullptr;
        return;
    }
    closeCamera();
    calibrateBackgroundDlg = new CalibrateBackgroundDlg(nullptr);
    calibrateBackgroundDlg->exec();
    delete calibrateBackgroundDlg;
    calibrateBackgroundDlg = nullptr;
    slotUpdateCalibrationValue();
    // A step that found no camera has asked already; CLOSE holds.
    if (!ksetup::takeCameraDeclined())
        reopenCamera();
}

void SetupDlg::on_BUTTON_CALIBRATE_AUTOFOCUS_clicked()
{
    if (calibrateAutofocusDlg) {
        delete calibrateAutofocusDlg;
        calibrateAutofocusDlg = nullptr;
        return;
    }
    // The camera is not closed here, unlike for the background calibration, as this dialog only
    // asks for the lens position.
    calibrateAutofocusDlg = new CalibrateAutofocusDlg(nullptr);
    calibrateAutofocusDlg->exec();
    delete calibrateAutofocusDlg;
    calibrateAutofocusDlg = nullptr;
    slotUpdateCalibrationValue();
}

void SetupDlg::on_BUTTON_IQOQ_clicked()
{
    IQOQDlg dlg(nullptr);
    dlg.exec();
}

void SetupDlg::slotUpdateCalibrationValue()
{
    // Only this text is rebuilt from the calibration files; the other three labels show what the
    // dialogs left in theApp.
    theApp.calibrationValueText = ksetup::calibrationValueText(BFN_CAL_INI, CUS_CAL_INI);
    ui->LABEL_CALIBRATION_BACKGROUND_UPDATE_DATE->setText(theApp.calibrationUpdateTime);
    ui->LABEL_CALIBRATION_BACKGROUND_VALUE->setText(theApp.calibrationValueText);
    ui->LABEL_CALIBRATION_AUTOFOCUS_UPDATE_DATE->setText(theApp.autofocusUpdateTime);
    ui->LABEL_CALIBRATION_AUTOFOCUS_VALUE->setText(theApp.lensCenterText);
}

void SetupDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
    painter.drawPixmap(QRect(540, 0, 81, 80), headerIcon);
    kapp::drawHeaderTexts(painter, Qt::AlignVCenter | Qt::AlignBaseline);
}
