#include "InitDlg.h"

#include "ExitStatus.h"
#include "Pictures.h"
#include "Sysfs.h"
#include "ui_InitDlg.h"

#include <QPainter>
#include <QTimer>

namespace {

// The display driver keeps its layer still while this holds 2 (the last
// picture stays up while the power goes) and lets it change with 0.
void setDisplayLayerProtect(int value)
{
    // A missing parameter file (another display driver) is not an error.
    kplat::sysfs().writeFile(QStringLiteral("/sys/module/disp/parameters/disp_layer_protect"),
                             QByteArray::number(value));
}

// The shutting-down page stays up this long before the process ends.
constexpr int kShutdownDelayMs = 1000;

}  // namespace

InitDlg::InitDlg(InitState initState, QWidget* parent)
    : QDialog(parent)
    , state(initState)
    , ui(new Ui_InitDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    switch (state) {
    case INIT_SPLASH: setDisplayLayerProtect(0); break;
    case INIT_POWER_OFF: QTimer::singleShot(kShutdownDelayMs, this, &InitDlg::PowerOff); break;
    case INIT_REBOOT: QTimer::singleShot(kShutdownDelayMs, this, &InitDlg::Reboot); break;
    }
}

InitDlg::InitDlg(QWidget* parent)
    : QDialog(parent)
    , state(INIT_SPLASH)
    , ui(new Ui_InitDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setDisplayLayerProtect(0);
}

InitDlg::~InitDlg()
{
    delete ui;
}

void InitDlg::PowerOff()
{
    setDisplayLayerProtect(2);
    kapp::exitProcess(kapp::ExitPowerOff);
}

void InitDlg::Reboot()
{
    setDisplayLayerProtect(2);
    kapp::exitProcess(kapp::ExitReboot);
}

void InitDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap page(state == INIT_SPLASH ? QStringLiteral(":/common/UI/common/intro.png")
                                            : QStringLiteral(":/common/UI/common/Shutting down.png"));
    p.drawPixmap(QRect(0, 0, 800, 480), page);
}
