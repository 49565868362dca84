#pragma once
// TIFF LZW compression (code 5, MSB-first codes, early change) of one strip,
// encoded in bands on several threads. Each band starts from an empty code
// table and ends with a Clear code, so the bands' code streams joined bit for
// bit are one valid strip: any TIFF reader decodes it to the same bytes as the
// strip libtiff itself would write (the compressed bytes differ a little).
#include <cstddef>
#include <vector>

namespace lzw {

// The LZW strip of `size` bytes, compressed in `bands` pieces (at least 1; one
// band gives the classic single-stream encoding).
std::vector<unsigned char> encodeStrip(const unsigned char* data, size_t size, int bands);

// Bands worth using on this machine for a strip of `size` bytes.
int bandsFor(size_t size);

}  // namespace lzw
