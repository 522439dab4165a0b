// A GIF writer for the viewer tests: an image of colour bands whose every
// pixel is known, so what a window or a printed page shows can be checked.
#ifndef CORVEX_TESTS_MEDIA_GIF_WRITE_H
#define CORVEX_TESTS_MEDIA_GIF_WRITE_H

#include <stdint.h>

#include <string>

namespace giftest {

// The colours of the bands (red, green, blue).
const unsigned char kBandColours[4][3] = {{200, 30, 30}, {30, 160, 30}, {30, 30, 200}, {240, 220, 40}};

// An 8-bit GIF whose pixel at (x, y) is colour (x / 16 + y / 16) % 4, with
// uncompressed LZW: 9-bit literal codes and a clear code often enough that
// the code size never grows.
inline std::string MakeGif(int w, int h)
{
    std::string f = "GIF89a";
    f += (char)(w & 255);
    f += (char)(w >> 8);
    f += (char)(h & 255);
    f += (char)(h >> 8);
    f += (char)0xF7; // global table of 256
    f += '\0';
    f += '\0';
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) f += (char)kBandColours[i % 4][c];
    f += ',';
    f += std::string(4, '\0');
    f += (char)(w & 255);
    f += (char)(w >> 8);
    f += (char)(h & 255);
    f += (char)(h >> 8);
    f += '\0';
    f += (char)8;
    std::string data;
    uint32_t acc = 0;
    int bits = 0, since = 0;
    auto emit = [&](uint32_t code) {
        acc |= code << bits;
        bits += 9;
        while (bits >= 8) {
            data += (char)(acc & 255);
            acc >>= 8;
            bits -= 8;
        }
    };
    emit(256);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (++since == 250) {
                emit(256);
                since = 1;
            }
            emit((uint32_t)((x / 16 + y / 16) % 4));
        }
    emit(257);
    if (bits) data += (char)(acc & 255);
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = data.size() - at < 255 ? data.size() - at : 255;
        f += (char)n;
        f += data.substr(at, n);
    }
    f += '\0';
    f += ';';
    return f;
}

} // namespace giftest

#endif
