#pragma once
// Files written to the USB stick. The stick may be pulled, or the instrument switched
// off, while a file is being copied to it: the bytes go to our work name of the file
// (kio::workPathFor, AtomicFile.h) in the file's folder, and only a whole file is renamed
// to its own name, so no file the user sees is ever half-written. A work file is locked by
// its writer while it is written (kio::writeByRename): the clean-ups of both programs
// leave it alone. What a cut leaves under the work name is removed at kesta's next save or
// export to a stick and before lensbench's next write there.
#include <QByteArray>
#include <QString>

namespace kio
{

// Copies the file `from` to the new file `to` (false when `to` exists), flushed to disk.
// Unlike QFile::copy it makes no temporary file of its own ("qt_temp.*") to rename:
// `to` is already the caller's work name. A failed copy may leave part of `to`.
bool copyNewFile(const QString &from, const QString &to);

// Copies the file `from` to the new file `to` on the stick. False when `to` exists
// already or the copy fails; nothing of a failed copy is left on the stick.
bool copyToStick(const QString &from, const QString &to);
// Copies the file `from` to `to` on the stick, over an earlier file of that name: the old
// file keeps its name and bytes until the whole new one is renamed over it (one rename).
// False when the copy fails; `to` is then as it was and nothing of the copy is left.
bool replaceOnStick(const QString &from, const QString &to);
// Writes `bytes` as the new file `to` on the stick, by the rules of copyToStick.
bool writeToStick(const QString &to, const QByteArray &bytes);

// Removes our work files in the stick's folder `mnt` and in each folder directly in it
// (the sample folders the saves make), and nothing else: links are not followed, other
// names stay, and a work file that its writer still holds stays. A folder that held only
// work files goes with them (a save cut before its first file was whole). Returns how
// many work files were removed.
int removeStickWorkFiles(const QString &mnt);

} // namespace kio
