#include "LzwBands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstring>
#include <thread>

namespace lzw {

namespace {

constexpr int kClear = 256;
constexpr int kEoi = 257;
constexpr int kFirst = 258;
constexpr int kMinBits = 9;
constexpr int kMaxBits = 12;
constexpr int kCodeMax = (1 << kMaxBits) - 1;  // 4095
constexpr int maxCode(int bits) { return (1 << bits) - 1; }

// Codes packed most significant bit first, as TIFF LZW has them.
class BitSink {
public:
    void put(unsigned code, int bits)
    {
        acc_ = (acc_ << bits) | code;
        pending_ += bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            out.push_back(static_cast<unsigned char>(acc_ >> pending_));
        }
        acc_ &= (1u << pending_) - 1;
    }
    // Appends another stream of `bits` bits (its bytes MSB first).
    void append(const std::vector<unsigned char>& bytes, size_t bits)
    {
        const size_t whole = bits / 8;
        if (pending_ == 0) {
            out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
        } else {
            out.reserve(out.size() + whole + 1);
            for (size_t i = 0; i < whole; ++i)
                put(bytes[i], 8);
        }
        const int rest = static_cast<int>(bits % 8);
        if (rest)
            put(static_cast<unsigned>(bytes[whole] >> (8 - rest)), rest);
    }
    // Pads the last byte with zero bits.
    void flush()
    {
        if (pending_)
            out.push_back(static_cast<unsigned char>(acc_ << (8 - pending_)));
        acc_ = 0;
        pending_ = 0;
    }
    size_t bitCount() const { return out.size() * 8 + static_cast<size_t>(pending_); }
    // The bytes with the pending bits left-aligned in a last byte.
    std::vector<unsigned char> take(size_t& bits)
    {
        bits = bitCount();
        flush();
        return std::move(out);
    }

    std::vector<unsigned char> out;

private:
    uint32_t acc_ = 0;
    int pending_ = 0;
};

// The string table: (prefix code, next byte) -> code, open addressing.
class Table {
public:
    Table() { reset(); }
    void reset() { std::fill(std::begin(keys_), std::end(keys_), -1); }
    // The code of (prefix, c), or -1; `slot` is where it would go.
    int find(int prefix, int c, unsigned& slot) const
    {
        const int32_t key = (c << kMaxBits) | prefix;
        unsigned h = (static_cast<unsigned>(key) * 2654435761u) >> (32 - kHashBits);
        while (keys_[h] != -1) {
            if (keys_[h] == key)
                return codes_[h];
            h = (h + 1) & (kHashSize - 1);
        }
        slot = h;
        return -1;
    }
    void insert(unsigned slot, int prefix, int c, int code)
    {
        keys_[slot] = (c << kMaxBits) | prefix;
        codes_[slot] = static_cast<uint16_t>(code);
    }

private:
    static constexpr int kHashBits = 14;  // 16384 slots for at most 3838 strings
    static constexpr unsigned kHashSize = 1u << kHashBits;
    int32_t keys_[kHashSize];
    uint16_t codes_[kHashSize];
};

struct Band {
    std::vector<unsigned char> bytes;
    size_t bits = 0;
};

// One band from an empty table; ends with Clear (more bands follow) or EOI.
// Code widths follow libtiff's encoder, which readers expect: the width grows
// when the next free code would not fit, the table restarts at 4094 entries.
Band encodeBand(const unsigned char* data, size_t size, bool first, bool last)
{
    BitSink sink;
    sink.out.reserve(size / 2 + 16);
    auto table = std::make_unique<Table>();
    int bits = kMinBits;
    int maxcode = maxCode(kMinBits);
    int freeEnt = kFirst;
    if (first)
        sink.put(kClear, bits);
    bool cleared = false;  // the stream stands right after a Clear
    if (size > 0) {
        int ent = data[0];
        for (size_t i = 1; i < size; ++i) {
            const int c = data[i];
            unsigned slot = 0;
            const int code = table->find(ent, c, slot);
            if (code >= 0) {
                ent = code;
                continue;
            }
            sink.put(static_cast<unsigned>(ent), bits);
            table->insert(slot, ent, c, freeEnt++);
            ent = c;
            if (freeEnt == kCodeMax - 1) {
                table->reset();
                freeEnt = kFirst;
                sink.put(kClear, bits);
                bits = kMinBits;
                maxcode = maxCode(kMinBits);
            } else if (freeEnt > maxcode) {
                ++bits;
                maxcode = maxCode(bits);
            }
        }
        // The last string, and the entry the reader adds on reading it.
        sink.put(static_cast<unsigned>(ent), bits);
        ++freeEnt;
        if (freeEnt == kCodeMax - 1) {
            sink.put(kClear, bits);
            bits = kMinBits;
            cleared = true;
        } else if (freeEnt > maxcode) {
            ++bits;
        }
    }
    if (last)
        sink.put(kEoi, bits);
    else if (!cleared)
        sink.put(kClear, bits);
    Band b;
    b.bytes = sink.take(b.bits);
    return b;
}

}  // namespace

int bandsFor(size_t size)
{
    // Bands below about a megabyte gain nothing worth a thread.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t bySize = std::max<size_t>(1, size / (1u << 20));
    return static_cast<int>(std::min<size_t>({cores, bySize, 16}));
}

std::vector<unsigned char> encodeStrip(const unsigned char* data, size_t size, int bands)
{
    bands = std::max(1, bands);
    if (size < static_cast<size_t>(bands))
        bands = 1;
    std::vector<Band> parts(static_cast<size_t>(bands));
    const size_t step = size / static_cast<size_t>(bands);
    auto run = [&](int i) {
        const size_t from = step * static_cast<size_t>(i);
        const size_t to = i == bands - 1 ? size : from + step;
        parts[static_cast<size_t>(i)] = encodeBand(data + from, to - from, i == 0, i == bands - 1);
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < bands; ++i)
        workers.emplace_back(run, i);
    run(0);
    for (std::thread& t : workers)
        t.join();

    BitSink joined;
    size_t total = 0;
    for (const Band& b : parts)
        total += b.bytes.size();
    joined.out.reserve(total + 1);
    for (const Band& b : parts)
        joined.append(b.bytes, b.bits);
    joined.flush();
    return std::move(joined.out);
}

}  // namespace lzw
