#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace kio
{

// Every work copy the programs make has one name: the final file's name followed
// by ".kesta-part", in the folder of the final file (a name no other program on
// the instrument makes, and one a FAT stick takes). A work copy is written whole
// and then renamed over the final file; one that a power cut or a kill left behind
// is recognised by its name alone.
QString workPathFor(const QString &path);
// True for a file name (no folder) of the form workPathFor() gives.
bool isWorkName(const QString &fileName);
// Removes the work copies in `folder` (not in its subfolders), and nothing else;
// a work copy that a writer still holds is left alone. Returns how many went.
int removeWorkFiles(const QString &folder);

// Writes `target` by way of its work copy: the copy is opened (created, or one left behind
// taken over as it is) and locked against other processes until after the rename, so
// removeWorkFiles, in this program or the other, leaves it alone; `fill` writes it on its
// descriptor; it is flushed to disk and renamed to `target`. Waits (bounded) for another
// writer of the same copy. On any failure the copy is removed and `target` is as it was.
// A link at `target` is replaced, not followed; the folder is not flushed.
bool writeByRename(const QString &target, const std::function<bool(int fd)> &fill);

// Replaces the file at `path` with exactly `bytes`: the bytes go to the file's
// work copy, are flushed to disk and then renamed over the old file (the folder is
// flushed too, so a rename that returned is kept, and a second file replaced after
// it never lands before it). A power cut or a killed process leaves either the old
// or the new file, never an empty or half-written one. The new file's modification
// time is kept strictly later than the old one's (QSettings decides by size and
// time whether to re-read). A link is followed: its target is replaced. Returns
// false when nothing could be written; the old file is then untouched.
bool replaceFile(const QString &path, const QByteArray &bytes);

// Test seam: asked before each replace renames its work copy over `path`. False
// stands for the power going off at that moment: the replace fails and leaves its
// work copy behind, as a cut would. Null (the default): every replace goes ahead.
using ReplaceGate = std::function<bool(const QString &path)>;
void setReplaceGate(ReplaceGate gate);

} // namespace kio
