#pragma once
// A file that is being copied, held in the middle of its copy: the source is a named pipe
// whose bytes the test writes when it wants, so a copy can be looked at (and its
// clean-ups raced) at a moment of the test's choosing, as a cut or the other program
// would meet it. Nothing here waits without a bound.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftest {

class FifoFeed {
public:
    // Makes the named pipe `path` (the copy's source).
    explicit FifoFeed(const QString& path) : path_(path)
    {
        // A copy that gave up reading must fail the test, not end it.
        std::signal(SIGPIPE, SIG_IGN);
        made_ = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    ~FifoFeed() { close(); }
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;

    bool made() const { return made_; }

    // Opens the writing end once the copy has opened the pipe to read (false after `ms`).
    bool open(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (fd_ < 0 && t.elapsed() < ms) {
            fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0)
                QThread::msleep(5);
        }
        return fd_ >= 0 && ::fcntl(fd_, F_SETFL, 0) == 0;
    }
    // Hands the copy `bytes` (blocks while the pipe is full, as long as the copy reads).
    bool write(const QByteArray& bytes)
    {
        QFile out;
        return fd_ >= 0 && out.open(fd_, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle) &&
               out.write(bytes) == bytes.size();
    }
    // The end of the file for the copy.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    QString path_;
    bool made_ = false;
    int fd_ = -1;
};

// True once `path` holds at least one byte (false after `ms`): the copy is writing it.
inline bool waitForBytes(const QString& path, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (QFileInfo(path).size() == 0 && t.elapsed() < ms)
        QThread::msleep(5);
    return QFileInfo(path).size() > 0;
}

}  // namespace ftest
