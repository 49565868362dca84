// Child process of the kill-safety tests: rewrites one file over and over until
// it is killed. "ini FILE" alternates a value of an INI file between two texts;
// "log FILE" alternates the counting-results log between two versions.
// "key FILE NAME COUNT" writes COUNT values of its own key NAME, checks each
// one reads back, and ends (status 3 on a lost write): two of them at once
// stand for kesta and lensbench writing one settings file.
#include "CSVReaderWriter.h"
#include "IniReaderWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void fillLog(CSVReaderWriter &log, int records)
{
    for (int i = 0; i < records; ++i)
        log.fillDataField("", "18/12/2026 10:00", 1.23f, 6, 245, 1.0f, 6, 199, 0.23f, 5, 46, 81.3f, 12.4f, "DEFAULT",
                          i % 3 == 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "key") == 0) {
        const int count = std::atoi(argv[4]);
        // No other writer touches this key: a write of another process that
        // started from an older text would bring back an older value.
        for (int i = 1; i <= count; ++i) {
            WritePrivateProfileString("Writer", argv[3], std::to_string(i), argv[2]);
            std::string back;
            ReadPrivateProfileString("Writer", argv[3], "", back, argv[2]);
            if (back != std::to_string(i)) {
                std::fprintf(stderr, "wrote %d, read back '%s'\n", i, back.c_str());
                return 3;
            }
        }
        return 0;
    }
    if (argc != 3)
        return 2;
    const std::string file = argv[2];
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "ini") == 0) {
        for (unsigned long i = 0;; ++i)
            WritePrivateProfileString("Dilution Factor", "Factor", (i % 2) ? "2" : "1234567", file);
    }
    if (std::strcmp(argv[1], "log") == 0) {
        CSVReaderWriter a(1001), b(1001);
        fillLog(a, 400);
        fillLog(b, 401);
        for (unsigned long i = 0;; ++i)
            ((i % 2) ? a : b).write(file.c_str());
    }
    return 2;
}
