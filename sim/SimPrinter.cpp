#include "SimPrinter.h"

#include "Paths.h"
#include "Serial.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr char kReady = 0x00;
constexpr char kCannotPrint = 0x04;
// How often the thread looks at its stop flag while the line is quiet.
constexpr int kPollMs = 50;

}  // namespace

struct SimPrinter::State {
    mutable std::mutex mutex;  // faults, start and stop
    PrinterFaults faults;
    std::atomic<bool> noPaper{false};
    std::atomic<bool> stopRequested{false};
    std::thread thread;
    int master = -1;
    // The printer side keeps the slave open too, so that the line never hangs up between
    // kesta's opens of the port (a master without any slave reads as an error).
    int slave = -1;
    QString link;
    // Parser of the byte stream; only the thread touches it.
    enum class Parse { Text, Escape, Argument } parse = Parse::Text;

    void run();
    void take(const char* data, ssize_t size);
    void closeAll();
};

void SimPrinter::State::take(const char* data, ssize_t size)
{
    QByteArray paper;
    for (ssize_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        switch (parse) {
        case Parse::Text:
            if (c == kEsc)
                parse = Parse::Escape;
            else
                paper.append(char(c));
            break;
        case Parse::Escape:
            parse = Parse::Text;
            if (c == 'v') {
                const char status = noPaper ? kCannotPrint : kReady;
                if (::write(master, &status, 1) != 1) {
                    // A full input queue on kesta's side: it reads no status and takes the
                    // printer as ready, as it would a printer that does not answer.
                }
            } else if (c == '%' || c == '3') {
                parse = Parse::Argument;
            } else {
                paper.append(char(kEsc));
                paper.append(char(c));
            }
            break;
        case Parse::Argument:
            parse = Parse::Text;
            break;
        }
    }
    if (paper.isEmpty())
        return;
    QFile f(paperFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(paper);
}

void SimPrinter::State::run()
{
    char buf[512];
    while (!stopRequested) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0 || !(p.revents & POLLIN)) {
            // A line that has hung up makes poll return at once; the pause keeps the loop from
            // spinning.
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                ::usleep(kPollMs * 1000);
            continue;
        }
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            take(buf, n);
    }
}

void SimPrinter::State::closeAll()
{
    // Called with the thread joined or not yet started, because the thread reads from master. The
    // -1 lets a second call do nothing.
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    slave = master = -1;
}

SimPrinter::SimPrinter()
    : s_(std::make_unique<State>())
{
}

SimPrinter::~SimPrinter()
{
    stop();
}

QString SimPrinter::portPath()
{
    return kplat::path(kplat::printerPort());
}

QString SimPrinter::paperFile()
{
    return kplat::path(QStringLiteral("/sim/printer.txt"));
}

bool SimPrinter::start(QString* error)
{
    stop();
    std::lock_guard<std::mutex> lock(s_->mutex);
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("simulated printer at %1: %2").arg(portPath(), why);
        s_->closeAll();
        return false;
    };
    const QString port = portPath();
    const QFileInfo at(port);
    if (at.isSymLink())
        QFile::remove(port);
    else if (at.exists())
        return fail(QStringLiteral("something other than a link is there"));
    if (s_->faults.absent)
        return true;

    s_->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s_->master < 0 || ::grantpt(s_->master) != 0 || ::unlockpt(s_->master) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const char* slaveName = ::ptsname(s_->master);
    if (!slaveName)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const QString slavePath = QString::fromLocal8Bit(slaveName);
    s_->slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s_->slave < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Raw from the start: no echo of what kesta sends, no line-feed translation, even
    // before kesta sets the line up itself.
    termios tio;
    if (::tcgetattr(s_->slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(s_->slave, TCSANOW, &tio);
    }
    QDir().mkpath(at.absolutePath());
    if (!QFile::link(slavePath, port))
        return fail(QStringLiteral("cannot link %1 there").arg(slavePath));
    QDir().mkpath(QFileInfo(paperFile()).absolutePath());
    s_->link = port;
    s_->parse = State::Parse::Text;
    s_->noPaper = s_->faults.noPaper;
    s_->stopRequested = false;
    s_->thread = std::thread([state = s_.get()] { state->run(); });
    return true;
}

void SimPrinter::stop()
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->thread.joinable())
        return;
    s_->stopRequested = true;
    // Joining with the mutex held does not deadlock, as run() and take() do not lock it. On a
    // quiet line the thread sees the flag within about one poll interval.
    s_->thread.join();
    s_->closeAll();
    // If something other than a link has taken its place meanwhile, that is left alone.
    if (!s_->link.isEmpty() && QFileInfo(s_->link).isSymLink())
        QFile::remove(s_->link);
    s_->link.clear();
}

bool SimPrinter::running() const
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->thread.joinable();
}

void SimPrinter::setFaults(const PrinterFaults& faults)
{
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->faults = faults;
        s_->noPaper = faults.noPaper;
    }
    if (faults.absent)
        stop();
}

PrinterFaults SimPrinter::faults() const
{
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->faults;
}

void SimPrinter::reset()
{
    stop();
    setFaults(PrinterFaults{});
}

SimPrinter& printer()
{
    static SimPrinter p;
    return p;
}

}  // namespace sim
