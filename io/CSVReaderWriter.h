#pragma once
#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

// The counting-results log: one comma-separated line per completed count, header
// first, kept whole in memory and rewritten after every change. At most
// `lineLimit` lines (header included) are kept by an append; the oldest record
// goes first.
class CSVReaderWriter
{
  public:
    explicit CSVReaderWriter(unsigned int lineLimit);
    CSVReaderWriter();
    virtual ~CSVReaderWriter();

    CSVReaderWriter(const CSVReaderWriter &) = delete;
    CSVReaderWriter &operator=(const CSVReaderWriter &) = delete;

    // Builds one record and appends it (bounded); the file is not touched.
    // totalOnly != 0 (a count without trypan blue) logs "-" for the live, dead and
    // viability fields. Commas, CR and LF in the texts become blanks: they would
    // split the record.
    void fillDataField(std::string name, std::string date, float totalMantissa, int totalExponent, int totalNumber,
                       float liveMantissa, int liveExponent, int liveNumber, float deadMantissa, int deadExponent,
                       int deadNumber, float viability, float averageSize, std::string protocol, int totalOnly);

    // Replaces the file with all lines, line-feed separated, no line feed after the last.
    void write(const char *path);
    // The same, newest record first: header, records last..second, then the oldest
    // without a line feed (the export to the USB stick).
    void reverseWrite(const char *path);
    // The bytes reverseWrite writes.
    QByteArray reverseText() const;
    // Appends every line of the file that is not the header; false when it cannot be read.
    bool read(const char *path);
    // Removes every line, header included.
    void erase();
    std::vector<std::string> getCSV() const;

    // Splits one record into its 11 fields (Latin-1); the outputs change only on success.
    bool parse(std::string line, QString &name, QString &date, QString &total, QString &live, QString &dead,
               QString &viability, QString &averageSize, QString &protocol, QString &totalNumber, QString &liveNumber,
               QString &deadNumber);

    // Puts the sample name into the last record's name field.
    void replaceName(std::string name);

  private:
    void appendBounded(const std::string &line);

    unsigned int m_lineLimit;
    std::string m_header;
    std::string m_lastLine;
    std::vector<std::string> m_lines;
};
