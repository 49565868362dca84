#pragma once
// Keeps the system logs from filling the flash: makes sure the log-rotation
// configuration is the instrument's and runs one forced rotation in a
// low-priority thread at every start.
#include <QStringList>
#include <QThread>

class logrotate : public QThread {
    Q_OBJECT
public:
    explicit logrotate(QObject* parent = nullptr);
    ~logrotate() override;

    // The first size setting ("size", also inside "minsize") of a logrotate
    // configuration in bytes, or -1 when the file is missing or has none.
    // 64-bit: a "G" size of 2 or more would not fit an int.
    static qint64 size_from_logrotate_conf(const QString& path);
    // The size limit the instrument needs lies from 10 MiB up to below 11 MiB.
    static bool sizeIsInstrumentLimit(qint64 size);

    // Write /etc/logrotate.conf and /etc/logrotate.d/rsyslog (created or truncated).
    static void create_to_logrotate_conf();
    static void create_to_logrotate_d_rsyslog();
    // The exact texts of the two files.
    static QByteArray logrotateConfText();
    static QByteArray rsyslogText();

    // Rewrites both files unless /etc/logrotate.conf already holds the
    // instrument's size limit; true when they were rewritten.
    static bool ensureConfiguration();

    // "logrotate -f /etc/logrotate.d/" through the command runner.
    static void force_run_logrotate();

    // Size in bytes of the largest file in /var/log matching `filters`; throws
    // std::runtime_error when there is none.
    static qint64 max_size_for_log_files(const QStringList& filters);

protected:
    void run() override;
};
