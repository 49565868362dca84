#include "CalibrateAutofocusDlg.h"

#include "WorkerCamera.h"
#include "ui_CalibrateAutofocusDlg.h"

#include "OV5642Camera.h"
#include "Pictures.h"
#include "Settings.h"
#include "VuziZera.h"

#include "Log.h"
#include "Sleep.h"

#include <QPainter>

#define CALIBRATION ":/message/calibration/UI/message/calibration/"

CalibrateAutofocusDlg::CalibrateAutofocusDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::CalibrateAutofocusDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(156, 90, 480, 299);
    ui->BUTTON_COUNTING->setGeometry(20, 214, 133, 43);
    ui->BUTTON_VALIDATION->setGeometry(174, 214, 133, 43);
    ui->BUTTON_EXIT->setGeometry(326, 214, 133, 43);
    stepPicture.load(QStringLiteral(CALIBRATION "popup_calibrate_autofocus_step1.png"));
    completedPicture.load(QStringLiteral(CALIBRATION "popup_calibrate_completed.png"));
    failedPicture.load(QStringLiteral(CALIBRATION "Calibration Failed.png"));
}

CalibrateAutofocusDlg::~CalibrateAutofocusDlg()
{
    delete ui;
}

void CalibrateAutofocusDlg::on_BUTTON_COUNTING_clicked()
{
    store(0);
}

void CalibrateAutofocusDlg::on_BUTTON_VALIDATION_clicked()
{
    store(kValidationOffset);
}

void CalibrateAutofocusDlg::on_BUTTON_EXIT_clicked()
{
    close();
}

CalibrateAutofocusDlg::LensReading CalibrateAutofocusDlg::readLensPosition(unsigned& position)
{
    // The lens stands where it was last sent once it reads that position back. A lens still
    // settling reads its old position for a while; one that refused the command (or was
    // never sent one) stands anywhere, and what it reads is no centre.
    const ksetup::LensBusyScope lensBusy;
    unsigned target = 0;
    const bool sent = OV5642Camera::lastLensTarget(target);
    bool answered = false;
    for (int i = 0; i < kLensReads; ++i) {
        if (i > 0)
            kplat::sleepMs(kLensReadPauseMs);
        if (!OV5642Camera::getLiquidLensPosition(position))
            continue;
        answered = true;
        if (sent && position == target)
            return LensReading::Confirmed;
    }
    return answered ? LensReading::NotConfirmed : LensReading::NoAnswer;
}

void CalibrateAutofocusDlg::store(int offset)
{
    unsigned position = 0;
    const LensReading reading = readLensPosition(position);
    // Only a confirmed position whose centre is a lens position is stored: a centre from a
    // lens that did not answer, did not settle or could not be moved (0, often) would send
    // every later sweep out of range.
    const bool confirmed = reading == LensReading::Confirmed && position + offset <= OV5642Camera::kLensMaxPosition;
    if (!confirmed)
        kplat::appendErrorLog(reading == LensReading::NoAnswer
                                  ? QStringLiteral(" Lens position read fail(CalibrateAutofocusDlg)")
                                  : QStringLiteral(" Lens position not confirmed(CalibrateAutofocusDlg)"));
    // Written before the page is shown: the completed page only for a centre that is in
    // the file. A write that did not happen leaves the file and the setup menu's labels
    // (theApp) as they were, and shows the failed page.
    const QString time = theApp.dateText;
    const QString centre = QStringLiteral("%1").arg(static_cast<int>(position) + offset);
    // The time and both centres as one replace: start-up reads the second centre,
    // lensbench the first, and the setup menu shows the time.
    const bool stored = confirmed && ksettings::writeAll({{ksettings::kAutofocusUpdateTime, time.toStdString()},
                                                          {ksettings::kLensCenter, centre.toStdString()},
                                                          {ksettings::kLensCenter2, centre.toStdString()}});
    if (confirmed && !stored)
        kplat::appendErrorLog(QStringLiteral(" Settings write fail(CalibrateAutofocusDlg)"));
    if (stored) {
        theApp.autofocusUpdateTime = time;
        theApp.lensPosition = static_cast<int>(position);
        theApp.lensCenterText = centre;
        theApp.lensCenter = centre.toInt();
    }
    page = stored ? 1 : 2;
    ui->BUTTON_COUNTING->hide();
    ui->BUTTON_VALIDATION->hide();
    ui->BUTTON_EXIT->setGeometry(174, 214, 133, 43);
    repaint();
    kplat::sleepMs(500);
}

void CalibrateAutofocusDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = page == 0 ? stepPicture : page == 1 ? completedPicture : failedPicture;
    painter.drawPixmap(QRect(0, 0, 480, 299), picture);
}
