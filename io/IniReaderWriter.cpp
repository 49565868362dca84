#include "IniReaderWriter.h"

#include "AtomicFile.h"
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <mutex>

namespace
{

// Writes of one file must not overlap another write or a read of it; the callers
// are the GUI thread and the worker threads, so one lock for the whole process.
std::mutex g_profileMutex;

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

// ---- the text format, as QSettings reads and writes it (Qt 5, INI format) ----

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isIniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// One entry of a settings text as QSettings' reader cuts it: a section header,
// a key line (which may run over several lines in quotes or after a backslash)
// or a line it cannot use. Comments and blank lines lie between entries.
struct IniEntry {
    enum Kind { Header, Key, Unusable } kind = Unusable;
    QString name;      // section of a header, key of a key line (unescaped)
    int lineBegin = 0; // the start of the line the entry begins on
    int end = 0;       // after the line end that closes it (with a comment behind it)
    bool atEnd = false; // ends with the text, without a line end
    bool open = false;  // ends with the text inside quotes or after a backslash
};

// A section or key name as QSettings reads it: "%XX" and "%UXXXX" give the
// character, a backslash gives "/".
QString unescapedName(const QByteArray &text, int from, int to)
{
    QString out;
    int i = from;
    while (i < to) {
        const char ch = text.at(i);
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            out += QLatin1Char(ch);
            ++i;
            continue;
        }
        const int digits = text.at(i + 1) == 'U' ? 4 : 2;
        const int first = digits == 4 ? i + 2 : i + 1;
        bool ok = false;
        const int code = first + digits <= to ? text.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// QSettings' cut of the text into entries: a ';' outside quotes ends an entry
// and starts a comment to the end of the line, a line end inside quotes or after
// a backslash does not end it.
QList<IniEntry> iniEntries(const QByteArray &text)
{
    QList<IniEntry> entries;
    const int size = text.size();
    int pos = 0;
    int lastEnd = 0;
    while (pos < size) {
        int start = pos;
        while (start < size && isIniSpace(text.at(start)))
            ++start;
        int i = start;
        int equals = -1;
        bool inQuotes = false;
        bool escapeAtEnd = false;
        while (i < size) {
            const char ch = text.at(i++);
            if (!isIniSpecial(ch))
                continue;
            escapeAtEnd = false;
            if (ch == '=') {
                if (!inQuotes && equals == -1)
                    equals = i - 1;
            } else if (isLineEnd(ch)) {
                if (i == start + 1)
                    ++start;
                else if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < size) {
                    const char next = text.at(i++);
                    if (i < size) {
                        const char after = text.at(i);
                        if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                            ++i;
                    }
                    escapeAtEnd = i == size && isLineEnd(next);
                } else {
                    escapeAtEnd = true;
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (i == start + 1) { // ';' at the start: a comment line
                while (i < size && !isLineEnd(text.at(i)))
                    ++i;
                while (i < size && isIniSpace(text.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
        pos = i;
        const int length = i - start;
        if (length <= 0)
            break;

        IniEntry e;
        e.lineBegin = start;
        while (e.lineBegin > lastEnd && !isLineEnd(text.at(e.lineBegin - 1)))
            --e.lineBegin;
        int end = i;
        if (end < size && text.at(end) == ';')
            while (end < size && !isLineEnd(text.at(end)))
                ++end;
        if (end < size) {
            end += (text.at(end) == '\r' && end + 1 < size && text.at(end + 1) == '\n') ? 2 : 1;
        } else {
            e.atEnd = true;
            e.open = inQuotes || escapeAtEnd;
        }
        e.end = lastEnd = end;

        if (text.at(start) == '[') {
            e.kind = IniEntry::Header;
            const int close = text.indexOf(']', start);
            const QByteArray raw = (close == -1 || close >= start + length) ? text.mid(start + 1, length - 1)
                                                                             : text.mid(start + 1, close - start - 1);
            const QByteArray name = raw.trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                e.name.clear(); // the keys outside any section
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                e.name = QString::fromLatin1(name.mid(1));
            else
                e.name = unescapedName(name, 0, name.size());
        } else if (equals != -1) {
            e.kind = IniEntry::Key;
            int keyEnd = equals;
            while (keyEnd > start && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
                --keyEnd;
            e.name = unescapedName(text, start, keyEnd);
        }
        entries.append(e);
    }
    return entries;
}

// A section or key name as QSettings writes it, blanks written as blanks.
QByteArray escapedName(const QString &name)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const QChar c : name) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += static_cast<char>(ch);
        } else if (ch == ' ') {
            out += ' ';
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
    return out;
}

// A value as QSettings writes a string: quoted when it holds ',', ';' or '=' or
// begins or ends with a blank; backslash escapes for '"', '\\' and every
// character outside printable ASCII; a leading '@' doubled.
QByteArray escapedValue(QString value)
{
    if (value.contains(QChar::Null))
        value = QStringLiteral("@String(") + value + QLatin1Char(')');
    else if (value.startsWith(QLatin1Char('@')))
        value.prepend(QLatin1Char('@'));
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : qAsConst(value)) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit &&
            ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    if (needsQuotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' ')))
        out = '"' + out + '"';
    return out;
}

// The line QSettings writes for key=value; its writer then turns every "%20" of
// the text into a blank (this line's, the value's included).
QByteArray keyLine(const QString &key, const QString &value)
{
    QByteArray line = escapedName(key) + '=' + escapedValue(value) + '\n';
    return line.replace("%20", " ");
}

QByteArray headerLine(const QString &section)
{
    QByteArray name = escapedName(section);
    if (name.isEmpty())
        name = "[]";
    else if (qstricmp(name.constData(), "general") == 0)
        name = "[%General]";
    else
        name = '[' + name + ']';
    return name + '\n';
}

// `text` with `insert` put in after `entry` (which ends the text or a line).
// An entry the end of the text leaves open would swallow the insert: it goes.
QByteArray insertedAfter(const QByteArray &text, const IniEntry &entry, const QByteArray &insert)
{
    if (entry.open)
        return text.left(entry.lineBegin) + insert;
    if (entry.atEnd)
        return text + '\n' + insert;
    return text.left(entry.end) + insert + text.mid(entry.end);
}

QByteArray withIniValue(const QByteArray &text, const QString &section, const QString &key, const QString &value)
{
    const QList<IniEntry> entries = iniEntries(text);
    const QByteArray line = keyLine(key, value);

    // Every line of the key is rewritten (a section may be there twice: both
    // programs' readers then agree on the value).
    QByteArray out;
    int copied = 0;
    QString current;
    for (const IniEntry &e : entries) {
        if (e.kind == IniEntry::Header)
            current = e.name;
        else if (e.kind == IniEntry::Key && current == section && e.name == key) {
            out += text.mid(copied, e.lineBegin - copied) + line;
            copied = e.end;
        }
    }
    if (copied > 0)
        return out + text.mid(copied);

    // A new key: in the first block of its section, before the first key that
    // sorts after it, else after the section's last key (QSettings sorts keys).
    int header = -1;
    for (int i = 0; i < entries.size() && header < 0; ++i)
        if (entries[i].kind == IniEntry::Header && entries[i].name == section)
            header = i;
    if (header >= 0) {
        int last = header;
        for (int i = header + 1; i < entries.size() && entries[i].kind != IniEntry::Header; ++i) {
            if (entries[i].kind != IniEntry::Key)
                continue;
            if (key < entries[i].name)
                return text.left(entries[i].lineBegin) + line + text.mid(entries[i].lineBegin);
            last = i;
        }
        return insertedAfter(text, entries[last], line);
    }

    // A new section: before the first section that sorts after it, else at the
    // end, after one empty line (QSettings sorts sections).
    const QByteArray block = headerLine(section) + line;
    for (const IniEntry &e : entries)
        if (e.kind == IniEntry::Header && section < e.name)
            return text.left(e.lineBegin) + block + '\n' + text.mid(e.lineBegin);
    QByteArray base = text;
    if (!entries.isEmpty() && entries.last().open)
        base = text.left(entries.last().lineBegin);
    if (base.trimmed().isEmpty())
        return block;
    if (!base.endsWith('\n'))
        base += '\n';
    if (!base.endsWith("\n\n"))
        base += '\n';
    return base + block;
}

} // namespace

namespace kio
{

bool rewriteProfileFile(const QString &file, const std::function<bool(QByteArray &text)> &edit)
{
    if (file.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(g_profileMutex);
    // QSettings creates a missing folder of the file when it syncs (the shell-mode
    // file lives in a folder of its own); the work copies need it first.
    const QFileInfo target(file);
    if (!target.exists())
        QDir().mkpath(target.absolutePath());
    // The other program may rewrite the same file: the lock spans the whole
    // read-modify-replace, so neither drops the other's change.
    const FileLock fileLock(file);
    if (!fileLock.isLocked())
        return false;
    QByteArray text;
    QFile current(file);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return false;
        text = current.readAll();
        current.close();
    }
    if (!edit(text))
        return false;
    return replaceFile(file, text);
}

QByteArray withIniValues(const QByteArray &text, const std::vector<ProfileEntry> &entries)
{
    QByteArray out = text;
    for (const ProfileEntry &e : entries)
        out = withIniValue(out, latin1(e.section), latin1(e.key), latin1(e.value));
    return out;
}

bool readProfileFile(const QString &file, QByteArray &text)
{
    std::lock_guard<std::mutex> lock(g_profileMutex);
    QFile current(file);
    if (file.isEmpty() || !current.open(QIODevice::ReadOnly))
        return false;
    text = current.readAll();
    return true;
}

} // namespace kio

void WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file)
{
    WritePrivateProfileStrings({{std::move(section), std::move(key), std::move(value)}}, std::move(file));
}

bool WritePrivateProfileStrings(const std::vector<kio::ProfileEntry> &entries, std::string file)
{
    return kio::rewriteProfileFile(latin1(file), [&](QByteArray &text) {
        text = kio::withIniValues(text, entries);
        return true;
    });
}

bool ReadPrivateProfileString(std::string section, std::string key, std::string defaultValue, std::string &result,
                              std::string file)
{
    const QString qSection = latin1(section);
    const QString qKey = latin1(key);
    const QString qFile = latin1(file);

    QString joined;
    {
        std::lock_guard<std::mutex> lock(g_profileMutex);
        if (!qFile.isEmpty() && QFileInfo(qFile).isFile()) {
            QSettings settings(qFile, QSettings::NativeFormat);
            settings.beginGroup(qSection);
            joined = settings.value(qKey, QVariant()).toStringList().join(QStringLiteral(", "));
            settings.endGroup();
        }
    }
    if (!joined.isEmpty()) {
        result = joined.toUtf8().toStdString();
        return true;
    }
    result = defaultValue;
    return false;
}
