#pragma once
// The instrument's earlier image files count their text tags (33600 to 33602)
// without the terminating zero: "1.2.3" is ASCII with count 5. Our writer counts
// the zero (the standard form); this turns a file it wrote into the earlier form,
// byte for byte as those files hold it, so the readers can be tried on both.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace tifflayout {

namespace detail {

inline uint32_t get(const QByteArray& b, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

inline void put32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace detail

// Rewrites the first directory's text tags 33600-33602 of the little-endian TIFF at
// `path` so that their count leaves out the terminating zero; a text of up to 4 bytes
// then sits in the entry itself, as TIFF places short values. Returns how many tags
// it rewrote (0 when the file is not such a TIFF).
inline int dropTextTerminators(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QByteArray b = f.readAll();
    f.close();
    if (b.size() < 8 || !b.startsWith(QByteArray("II*\0", 4)))
        return 0;
    const int ifd = static_cast<int>(detail::get(b, 4, 4));
    if (ifd + 2 > b.size())
        return 0;
    const int entries = static_cast<int>(detail::get(b, ifd, 2));
    int rewritten = 0;
    for (int e = 0; e < entries; ++e) {
        const int at = ifd + 2 + 12 * e;
        if (at + 12 > b.size())
            return 0;
        const uint32_t tag = detail::get(b, at, 2);
        const uint32_t type = detail::get(b, at + 2, 2);
        const uint32_t count = detail::get(b, at + 4, 4);
        if (tag < 33600 || tag > 33602 || type != 2 || count == 0)
            continue;
        const int value = count <= 4 ? at + 8 : static_cast<int>(detail::get(b, at + 8, 4));
        if (value + static_cast<int>(count) > b.size() || b[value + static_cast<int>(count) - 1] != '\0')
            continue;
        const uint32_t shorter = count - 1;
        if (count > 4 && shorter <= 4) {
            char inlined[4] = {0, 0, 0, 0};
            std::memcpy(inlined, b.constData() + value, shorter);
            for (int i = 0; i < 4; ++i)
                b[at + 8 + i] = inlined[i];
        }
        detail::put32(b, at + 4, shorter);
        ++rewritten;
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(b) != b.size())
        return 0;
    return rewritten;
}

}  // namespace tifflayout
