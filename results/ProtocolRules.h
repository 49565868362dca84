#pragma once
// The rules of the protocol screen that need no display: how each value button
// steps its value, which names the list shows in which order, and which
// protocols are built in.
#include <QString>
#include <QStringList>

namespace protocols {

// SAVE AS refuses a new protocol when the list holds this many rows.
constexpr int kListLimit = 300;
// Longest protocol name the save dialog takes.
constexpr int kNameLength = 15;

// 1, 2, ... 9, 10, 20, ... 100 upwards; a value from a hand-edited file steps
// by 10 from above 9 and stops at 100 or more.
int dilutionUp(int value);
// 100, 90, ... 10, 9, ... 1 downwards.
int dilutionDown(int value);
// One more while below `limit`; one less while above `limit`.
int stepUp(int value, int limit);
int stepDown(int value, int limit);
// 0 -> 10 -> 30 -> 100 and back; 100 up, 0 down and any other code stay.
int declusteringUp(int code);
int declusteringDown(int code);

bool isBuiltIn(const QString& name);

// The rows of the protocol list for the files of the application directory:
// none without a protocol file; else DEFAULT, PBMC, then the other protocols'
// names in plain character order ("B" before "a"). File names compare with
// case: "protocol_x_bf.ini" is no protocol file.
QStringList listedNames(const QStringList& fileNames);

}  // namespace protocols
