/*
 * Fills an information popup once, in its constructor, from the settings file and the number of
 * processor entries under /sys. One entry takes the processor, memory and system texts from the
 * settings, while two entries select fixed texts. Screen, USB and version texts come from the
 * settings in either case.
 */
#include "IQOQDlg.h"

#include "SetupLogic.h"
#include "ui_IQOQDlg.h"

#include "Pictures.h"
#include "Settings.h"
#include "VuziZera.h"

#include "Paths.h"

namespace {

QString value(const ksettings::Key& key)
{
    return QStringLiteral("%1").arg(QString::fromStdString(ksettings::read(key, VUZIZERA_INI)));
}

}  // namespace

IQOQDlg::IQOQDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::IQOQDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    // Centres the popup on the point (400, 240): a size of 480 by 300 would put its corner at
    // (160, 90).
    setGeometry(400 - width() / 2, 240 - height() / 2, width(), height());

    const int cores = ksetup::countCpuEntries(kplat::path(QStringLiteral("/sys/bus/cpu/devices")));
    // Any other count, including 0 for a missing directory, leaves these four labels with the text
    // from the form.
    if (cores == 1) {
        ui->LABEL_CPU_MANUFACTURER_INFO->setText(value(ksettings::kCpuManufacturer));
        ui->LABEL_CPU_TYPE_INFO->setText(value(ksettings::kCpuType));
        ui->LABEL_RAM_SIZE_INFO->setText(value(ksettings::kRamSize));
        ui->LABEL_OPERATING_SYSTEM_INFO->setText(value(ksettings::kOperatingSystem));
    } else if (cores == 2) {
        ui->LABEL_CPU_MANUFACTURER_INFO->setText(QStringLiteral("Allwinner Technology Co., Ltd"));
        ui->LABEL_CPU_TYPE_INFO->setText(QStringLiteral("A20 dual core Cortex A7"));
        ui->LABEL_RAM_SIZE_INFO->setText(QStringLiteral("1 GB"));
        ui->LABEL_OPERATING_SYSTEM_INFO->setText(QStringLiteral("Linux kernel 3.4.103"));
    }
    ui->LABEL_SCREEN_RESOLUTION_INFO->setText(value(ksettings::kScreenResolution));
    ui->LABEL_USB_INTERFACE_INFO->setText(value(ksettings::kUsbInterface));
    ui->LABEL_SOFTWARE_VERSION_INFO->setText(value(ksettings::kVersion));
}

IQOQDlg::~IQOQDlg()
{
    delete ui;
}

void IQOQDlg::on_BUTTON_OK_clicked()
{
    accept();
}
