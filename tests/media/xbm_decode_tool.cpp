// Parses an XBM file with the program's parser and writes it as a raw PBM
// (P4), top row first, for the comparison with netpbm's xbmtopbm.
#include <stdio.h>

#include <vector>

#include "core/mem.h"
#include "media/xbm.h"

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<char> text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.insert(text.end(), block, block + n);
    fclose(f);
    int32_t w, h;
    uint8_t *rows = XBM_Parse(text.data(), (int32_t)text.size(), &w, &h);
    if (!rows) return 1;
    int32_t bytes = (w + 7) / 8, stride = (bytes + 3) / 4 * 4;
    printf("P4\n%d %d\n", w, h);
    for (int32_t y = 0; y < h; y++) fwrite(rows + (size_t)(h - 1 - y) * stride, 1, (size_t)bytes, stdout);
    Mem_Free(rows);
    return 0;
}
