/*
 * Pure functions that keep no state. The step functions take the current value and return the next
 * one, or the same value at a bound, so a press there changes nothing. listedNames turns file
 * names into list rows and uses isBuiltIn to keep the two fixed names out of the sorted user part.
 */
#include "ProtocolRules.h"

#include "Protocol.h"

#include <algorithm>

namespace protocols {

int dilutionUp(int value)
{
    if (value >= 100)
        return value;
    return value > 9 ? value + 10 : value + 1;
}

int dilutionDown(int value)
{
    if (value <= 1)
        return value;
    // The test is above 10, not above 9 as on the way up, so 10 goes to 9 and not to 0.
    return value > 10 ? value - 10 : value - 1;
}

int stepUp(int value, int limit)
{
    return value < limit ? value + 1 : value;
}

int stepDown(int value, int limit)
{
    return value > limit ? value - 1 : value;
}

int declusteringUp(int code)
{
    switch (code) {
    case 0: return 10;
    case 10: return 30;
    case 30: return 100;
    default: return code;
    }
}

int declusteringDown(int code)
{
    switch (code) {
    case 100: return 30;
    case 30: return 10;
    case 10: return 0;
    default: return code;
    }
}

bool isBuiltIn(const QString& name)
{
    return name == QLatin1String(kproto::kDefaultName) || name == QLatin1String(kproto::kPbmcName);
}

QStringList listedNames(const QStringList& fileNames)
{
    QStringList users;
    bool anyProtocolFile = false;
    for (const QString& file : fileNames) {
        const QString name = kproto::protocolNameFromFileName(file);
        if (name.isNull())
            continue;
        // Set before the filter below, so a folder with only a built-in protocol's file still
        // gives both built-in rows.
        anyProtocolFile = true;
        // A file named "Protocol__BF.ini" would give an empty row and an empty current name.
        if (!isBuiltIn(name) && !name.isEmpty())
            users.append(name);
    }
    if (!anyProtocolFile)
        return {};
    std::sort(users.begin(), users.end());  // UTF-16 code units: plain character order
    return QStringList{QLatin1String(kproto::kDefaultName), QLatin1String(kproto::kPbmcName)} + users;
}

}  // namespace protocols
