#pragma once
#include <QChar>
#include <QString>
#include <QThread>

// Reaches the thread library's sleep from any thread; it has no thread body.
class Utils : public QThread
{
  public:
    Utils() = default;
    ~Utils() override = default;
    // Blocks the calling thread for `ms` milliseconds (a hardware-settling wait).
    virtual void Sleep(unsigned long ms);
};

// Free space of the file system mounted on /mnt (the USB stick) in MiB;
// 0 when nothing is mounted there or df gives nothing usable.
int getDiskFreeSpace();

// value rounded to the nearest multiple of 1/scale, halves away from zero.
float round2(float value, float scale);

// mantissa x 10^exponent := the sum of the two concentrations, normalised so
// that the mantissa printed with two decimals stays below 10.
void getTotalConcentration(float mantissa1, int exponent1, float mantissa2, int exponent2, float &mantissa,
                           int &exponent);

// Millisecond sleep usable from any thread.
void QSleep(unsigned long ms);

// Forces the X screen saver on; -1 when no display can be opened, else 0.
int screenSaverActive();

// Typed names (samples, protocols, saved images) become folder, file and log
// names: only letters A-Z a-z, digits, blank, '_' and '-' are taken, whatever a
// USB keyboard or a paste offers.
bool isNameCharacter(QChar c);
// `typed` without the characters that isNameCharacter refuses.
QString nameCharactersOnly(const QString& typed);
// True when `name` holds no character but blanks (or nothing).
bool isBlankName(const QString& name);
