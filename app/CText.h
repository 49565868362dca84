#pragma once
// printf-style texts with the C library's rounding ("%.0f" of 2.5 gives "2"), the way the count
// screen and its reports print numbers.
#include <QString>

#include <cstdio>

template <typename... Args>
QString cText(const char* format, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromLatin1(text);
}
