#pragma once
#include <QByteArray>
#include <QString>

namespace kio
{

// Replaces the file at `path` with exactly `bytes`: the bytes go to a temporary
// file in the same folder, are flushed to disk and then renamed over the old file,
// so a power cut or a killed process leaves either the old or the new file, never
// an empty or half-written one. The new file's modification time is kept strictly
// later than the old one's (QSettings decides by size and time whether to re-read).
// Returns false when nothing could be written; the old file is then untouched.
bool replaceFile(const QString &path, const QByteArray &bytes);

} // namespace kio
