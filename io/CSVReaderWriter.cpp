#include "CSVReaderWriter.h"

#include "AtomicFile.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fstream>

namespace
{

const char kHeader[] =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

// A comma would add a field and a line break would start a new record: either
// makes every later parse of the log fail, so they become blanks.
std::string fieldText(std::string s)
{
    // One character replaces one character, so the text keeps its length: "A,B" becomes "A B".
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
    return s;
}

// The exponent is padded to two digits and gets no plus sign: 1.234 with exponent 6 gives
// "1.23E06".
std::string concentration(float mantissa, int exponent)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%1.2fE%02d", mantissa, exponent);
    return buf;
}

// The format must take exactly one double. In "%.1f%%" the doubled sign prints a single percent
// character, so 95.27 gives "95.3%".
std::string formatted(const char *format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string number(int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

// Each byte becomes one QString character, so a field's size in characters is also its size in
// bytes. replaceName depends on that when it cuts the old name off.
QString fromLatin1(const std::string &s, size_t from, size_t to)
{
    return QString::fromLatin1(s.data() + from, static_cast<int>(to - from));
}

QString localPath(const char *path)
{
    return path ? QFile::decodeName(path) : QString();
}

} // namespace

CSVReaderWriter::CSVReaderWriter(unsigned int lineLimit) : m_lineLimit(lineLimit), m_header(kHeader)
{
    m_lines.push_back(m_header);
}

CSVReaderWriter::CSVReaderWriter() : CSVReaderWriter(100) {}

CSVReaderWriter::~CSVReaderWriter() = default;

void CSVReaderWriter::fillDataField(std::string name, std::string date, float totalMantissa, int totalExponent,
                                    int totalNumber, float liveMantissa, int liveExponent, int liveNumber,
                                    float deadMantissa, int deadExponent, int deadNumber, float viability,
                                    float averageSize, std::string protocol, int totalOnly)
{
    const std::string total = concentration(totalMantissa, totalExponent);
    const std::string totalNum = number(totalNumber);
    // The dash holds the place of a value that was not measured. parse skips runs of commas, so an
    // empty field here would leave the record one field short and parse would refuse it.
    std::string live = "-", liveNum = "-", dead = "-", deadNum = "-", viab = "-";
    if (totalOnly == 0) {
        live = concentration(liveMantissa, liveExponent);
        liveNum = number(liveNumber);
        dead = concentration(deadMantissa, deadExponent);
        deadNum = number(deadNumber);
        viab = formatted("%.1f%%", viability);
    }
    const std::string avg = formatted("%.1f", averageSize);

    // The order of the fields must stay that of kHeader and of the field numbers in parse.
    m_lastLine = fieldText(name) + ',' + fieldText(date) + ',' + total + ',' + live + ',' + dead + ',' + viab + ',' +
                 avg + ',' + fieldText(protocol) + ',' + totalNum + ',' + liveNum + ',' + deadNum;
    appendBounded(m_lastLine);
}

void CSVReaderWriter::appendBounded(const std::string &line)
{
    // With a limit of 100, a list of 99 lines grows to 100. A list of 100 loses its oldest record
    // and stays at 100.
    if (m_lineLimit < m_lines.size() + 1) {
        // Full: drop the oldest record (index 1), keep the header and the count of lines.
        std::vector<std::string> kept;
        kept.reserve(m_lines.size());
        kept.push_back(m_header);
        // Without a third line there is nothing to carry over, and begin() + 2 could point past
        // the end.
        if (m_lines.size() > 2)
            kept.insert(kept.end(), m_lines.begin() + 2, m_lines.end());
        kept.push_back(line);
        m_lines.swap(kept);
    } else {
        m_lines.push_back(line);
    }
}

void CSVReaderWriter::write(const char *path)
{
    QByteArray bytes;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        bytes.append(m_lines[i].data(), static_cast<int>(m_lines[i].size()));
        // A line feed after the last line would make read store an extra empty line when the file
        // is loaded again.
        if (i + 1 < m_lines.size())
            bytes.append('\n');
    }
    kio::replaceFile(localPath(path), bytes);
}

void CSVReaderWriter::reverseWrite(const char *path)
{
    kio::replaceFile(localPath(path), reverseText());
}

QByteArray CSVReaderWriter::reverseText() const
{
    QByteArray bytes;
    if (!m_lines.empty()) {
        bytes.append(m_lines[0].data(), static_cast<int>(m_lines[0].size()));
        bytes.append('\n');
        if (m_lines.size() > 1) {
            for (size_t i = m_lines.size() - 1; i >= 2; --i) {
                bytes.append(m_lines[i].data(), static_cast<int>(m_lines[i].size()));
                bytes.append('\n');
            }
            bytes.append(m_lines[1].data(), static_cast<int>(m_lines[1].size()));
        }
    }
    return bytes;
}

bool CSVReaderWriter::read(const char *path)
{
    if (!path)
        return false;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    // Like the line reader the log was always read with: the text after the last
    // line feed (empty when the file ends with one, or is empty) is one more line.
    std::string line;
    for (;;) {
        std::getline(in, line);
        if (in.bad())
            return false; // e.g. a folder in place of the file
        // A log saved with CR LF line ends (edited on another system) still has its header.
        const bool isHeader =
            line == m_header || (line.size() == m_header.size() + 1 && line.back() == '\r' &&
                                 line.compare(0, m_header.size(), m_header) == 0);
        if (!isHeader)
            m_lines.push_back(line);
        // The end is tested after the line is stored, so a last record without a line feed is kept
        // too.
        if (in.eof() || in.fail())
            break;
    }
    return true;
}

void CSVReaderWriter::erase()
{
    m_lines.clear();
}

std::vector<std::string> CSVReaderWriter::getCSV() const
{
    return m_lines;
}

bool CSVReaderWriter::parse(std::string line, QString &name, QString &date, QString &total, QString &live,
                            QString &dead, QString &viability, QString &averageSize, QString &protocol,
                            QString &totalNumber, QString &liveNumber, QString &deadNumber)
{
    if (line.empty())
        return false;
    const size_t firstComma = line.find(',');
    if (firstComma == std::string::npos)
        return false; // one field only

    // The fields are collected here and copied to the outputs only once the count is right, so a
    // refused record leaves the caller's strings as they were.
    QString fields[11];
    fields[0] = fromLatin1(line, 0, firstComma);
    int count = 0;
    size_t pos = firstComma + 1;
    while (pos < line.size()) {
        // Runs of commas are skipped: an empty field after the name is not counted.
        while (pos < line.size() && line[pos] == ',')
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = line.find(',', pos);
        if (end == std::string::npos)
            end = line.size();
        // Fields beyond the eleventh are counted but not stored. A record that is too long
        // therefore fails the count check instead of being cut short.
        if (count < 10)
            fields[1 + count] = fromLatin1(line, pos, end);
        ++count;
        pos = end;
    }
    if (count != 10)
        return false;

    name = fields[0];
    date = fields[1];
    total = fields[2];
    live = fields[3];
    dead = fields[4];
    viability = fields[5];
    averageSize = fields[6];
    protocol = fields[7];
    totalNumber = fields[8];
    liveNumber = fields[9];
    deadNumber = fields[10];
    return true;
}

void CSVReaderWriter::replaceName(std::string name)
{
    if (m_lines.size() < 2)
        return; // no record
    std::string &last = m_lines.back();
    QString f[11];
    size_t oldLength = 0;
    if (parse(last, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]))
        oldLength = static_cast<size_t>(f[0].size());
    // Compared before the edit, because last refers to the stored line and the next statement
    // changes it.
    const bool wasLastLine = (last == m_lastLine);
    // The rest of the record starts at its first comma: "S1,x,..." renamed to "S2" keeps ",x,..."
    // unchanged.
    last = fieldText(name) + last.substr(oldLength);
    if (wasLastLine)
        m_lastLine = last;
}
