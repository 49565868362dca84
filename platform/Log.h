#pragma once
#include <QString>
#include <functional>

namespace kplat {

// Appends one line to /root/errlog (under the root prefix): the local time as
// "ddMMyyyy_hhmmss", then the message as given (messages start with a blank by
// convention), then a line feed. A plain file append: no shell is involved.
void appendErrorLog(const QString& message);

// syslog(3) priorities.
enum class SyslogLevel { Emergency = 0, Alert, Critical, Error, Warning, Notice, Info, Debug };

// One line to the system log, through the sink in use.
void systemLog(SyslogLevel level, const QString& message);

// Tests and the simulated instrument replace the system-log sink (nullptr restores syslog(3)).
using SyslogSink = std::function<void(SyslogLevel, const QString&)>;
void setSyslogSink(SyslogSink sink);

}  // namespace kplat
