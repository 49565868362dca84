#include "SavingThread.h"

#include "ImReaderWriter.h"
#include "Paths.h"
#include "PdfReport.h"
#include "StickFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <unistd.h>

namespace {

// The drafts folder in the application directory, and the file draftsWritable() writes.
const char* const kDraftsFolder = "/SaveDrafts";
const char* const kProbeName = "write-check.probe";
// What the saving thread names its drafts: <sample>_TAG.tif, <sample>_RAW.tif, <sample>.pdf.
const char* const kDraftSuffixes[] = {"_TAG.tif", "_RAW.tif", ".pdf"};

// The libharu error boxes are widgets: the GUI thread shows them while this
// thread waits for the user to close them.
void showErrorBox(const QString& title, const QString& text)
{
    auto show = [title, text] {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box.exec();
    };
    if (!qApp || QThread::currentThread() == qApp->thread())
        show();
    else
        QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
}

}  // namespace

SavingThread::SavingThread(QObject* parent)
    : QThread(parent)
{
}

SavingThread::~SavingThread() = default;

void SavingThread::setJob(std::shared_ptr<const saving::SaveJob> job)
{
    job_ = std::move(job);
}

void SavingThread::ReceiveSavingInfo(QString name, int kind)
{
    name_ = name;
    kind_ = kind;
}

QString SavingThread::createMetaData() const
{
    return job_ ? saving::createMetaData(job_->values) : QString();
}

QString SavingThread::localPath(const QString& name, int kind)
{
    if (kind < 0 || kind > 2)
        return QString();
    return draftsDir() + QLatin1Char('/') + name + QLatin1String(kDraftSuffixes[kind]);
}

QString SavingThread::draftsDir()
{
    return kplat::appDir() + QLatin1String(kDraftsFolder);
}

bool SavingThread::draftsWritable()
{
    const QString dir = draftsDir();
    if (!QDir().mkpath(dir))
        return false;
    QFile probe(dir + QLatin1Char('/') + QLatin1String(kProbeName));
    const bool written = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("probe", 5) == 5 &&
                         probe.flush();
    probe.close();
    probe.remove();
    return written;
}

int SavingThread::removeStaleDrafts()
{
    QStringList patterns{QLatin1String(kProbeName)};
    for (const char* suffix : kDraftSuffixes)
        patterns << QLatin1Char('*') + QLatin1String(suffix);
    QDir dir(draftsDir());
    int removed = 0;
    // Files only (a link is removed, never what it points to); anything else stays.
    for (const QString& f : dir.entryList(patterns, QDir::Files | QDir::System | QDir::Hidden))
        removed += dir.remove(f) ? 1 : 0;
    return removed;
}

QString SavingThread::stickPath(const QString& name, int kind)
{
    const QString folder = kplat::path(QStringLiteral("/mnt")) + QLatin1Char('/') + name + QLatin1Char('/');
    switch (kind) {
    case 0: return folder + name + QLatin1String("_TAG.tif");
    case 1: return folder + name + QLatin1String("_RAW.tif");
    case 2: return folder + name + QLatin1String(".pdf");
    default: return QString();
    }
}

bool SavingThread::writeOutput(const QString& local)
{
    if (!job_ || local.isEmpty())
        return false;
    const saving::CountValues& v = job_->values;
    const kcount::ResultBlock& r = v.results;
    if (kind_ == 2)
        return saving::writePdfReport(local, *job_, showErrorBox);

    const std::vector<unsigned char>& image = kind_ == 0 ? job_->tagged : job_->raw;
    if (image.size() != saving::kFrameBytes)
        return false;
    // A writer of this thread's own: the application's one is the review
    // screen's reader, and its buffer and results are not this thread's to change.
    ImReaderWriter writer;
    writer.setCountedResults(r.totalMantissa, r.totalExponent, r.liveMantissa, r.liveExponent, r.deadMantissa,
                             r.deadExponent, r.viability, r.averageSize, r.dilutionFactor, r.totalNumber,
                             r.liveNumber, r.deadNumber, 0.0f, 0, 0, 0.0f, 0, 0);
    const QByteArray version = v.softwareVersion.toLatin1();
    const QByteArray serial = v.serialNumber.toLatin1();
    const QByteArray calibration = v.calibrationValueText.toLatin1();
    return writer._writeTiff(local.toStdString(), const_cast<unsigned char*>(image.data()),
                             createMetaData().toLatin1().toStdString(), 1, version.constData(), serial.constData(),
                             calibration.constData(), v.volumeFactor, v.volumeOffset, v.lensMagnification,
                             v.pixelSizeOffset, saving::kFrameWidth, saving::kFrameHeight);
}

void SavingThread::run()
{
    const QString local = localPath(name_, kind_);
    const QString stick = stickPath(name_, kind_);
    if (!local.isEmpty())
        QDir().mkpath(draftsDir());
    bool ok = writeOutput(local);
    // The stick copy is the saved file; the local one is only its draft and
    // goes in every case, so the internal storage never fills up with drafts.
    // On the stick it is whole or under our work name, never half under its own.
    if (ok)
        ok = kio::copyToStick(local, stick);
    if (!local.isEmpty())
        QFile::remove(local);
    ::sync();
    emit SendSavingCompleted(ok);
}
