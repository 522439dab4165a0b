// XBM text to one-bit rows.
#include <stdlib.h>
#include <string.h>

#include "core/mem.h"
#include "media/xbm.h"

namespace {

// Turns the C source text of an X bitmap into packed one-bit rows. One cursor is shared by two
// readers: the line reader looks for the size definitions and the array declaration, then the
// value reader takes numbers from where the array begins. The sizes must therefore come before the
// array, or the text is refused. The first row of the text is the top one, so the block is filled
// from its last row backwards.
enum { XBM_LINE_MAX = 512 };

struct Reader {
    const char *text;
    int32_t length, at;
};

// A zero byte or 0xFF ends the text even before its length is reached. Callers test this before
// they read at the cursor, which keeps the index below length.
inline bool AtEnd(const Reader &r)
{
    return r.at >= r.length || r.text[r.at] == 0 || (uint8_t)r.text[r.at] == 0xFF;
}

// The next line (at most 512 characters); false at the end of the text.
bool NextLine(Reader &r, char *line)
{
    if (AtEnd(r)) return false;
    int n = 0;
    // A longer line is cut here, and its rest comes back as the next line.
    while (!AtEnd(r) && n < XBM_LINE_MAX) {
        char c = r.text[r.at];
        if (c == '\r' || c == '\n') {
            r.at++;
            // CR LF counts as one line end, but two equal characters count as two.
            if (!AtEnd(r) && (r.text[r.at] == '\r' || r.text[r.at] == '\n') && r.text[r.at] != c)
                r.at++;
            break;
        }
        line[n++] = c;
        r.at++;
    }
    line[n] = 0;
    return true;
}

const char *Token(const char *p, char *out, int size)
{
    while (*p == ' ' || *p == '\t') p++;
    int n = 0;
    while (*p && *p != ' ' && *p != '\t' && n < size - 1) out[n++] = *p++;
    out[n] = 0;
    return p;
}

inline uint8_t Reverse(uint8_t b)
{
    // Swaps halves, then pairs, then neighbours: 0x01 becomes 0x10, 0x40 and at last 0x80. The
    // text keeps the leftmost pixel in the low bit, the rows in the high bit.
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The next hexadecimal value from the text, or 0 when it has ended.
uint32_t NextValue(Reader &r)
{
    while (!AtEnd(r) && strchr(" \t\r\n", r.text[r.at])) r.at++;
    if (AtEnd(r)) return 0;
    if (r.text[r.at] == '0' && r.at + 1 < r.length && (r.text[r.at + 1] | 0x20) == 'x') r.at += 2;
    uint32_t v = 0;
    while (!AtEnd(r)) {
        char c = r.text[r.at];
        int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        if (d < 0) break;
        v = (v << 4 | (uint32_t)d) & 0xFFFF;
        r.at++;
    }
    while (!AtEnd(r) && r.text[r.at] != ',' && r.text[r.at] != '}') r.at++;
    // Steps over the comma or brace so that the next call starts at the next value.
    if (!AtEnd(r)) r.at++;
    return v;
}

} // namespace

uint8_t *XBM_Parse(const char *text, int32_t length, int32_t *width, int32_t *height)
{
    *width = *height = 0;
    if (!text || length <= 0) return nullptr;
    Reader r = {text, length, 0};
    char line[XBM_LINE_MAX + 1], token[XBM_LINE_MAX + 1];
    int shorts = -1;
    int32_t w = 0, h = 0;
    while (shorts < 0) {
        int32_t lineStart = r.at;
        if (!NextLine(r, line)) return nullptr;
        const char *p = Token(line, token, sizeof token);
        if (!token[0]) continue; // blank lines come between the parts
        if (strcmp(token, "#define") == 0) {
            char name[XBM_LINE_MAX + 1], value[XBM_LINE_MAX + 1];
            p = Token(p, name, sizeof name);
            Token(p, value, sizeof value);
            // Only the part after the last underscore counts, so "my_icon_width" sets the width
            // and "icon_x_hot" is passed over.
            const char *part = strrchr(name, '_');
            part = part ? part + 1 : name;
            long v = strtol(value, nullptr, 10);
            if (strcmp(part, "width") == 0) w = v > 0 && v <= 65535 ? (int32_t)v : 0;
            else if (strcmp(part, "height") == 0) h = v > 0 && v <= 65535 ? (int32_t)v : 0;
        } else if (strcmp(token, "static") == 0) {
            p = Token(p, token, sizeof token);
            if (strcmp(token, "unsigned") == 0) p = Token(p, token, sizeof token);
            int kind = strcmp(token, "short") == 0 ? 1 : strcmp(token, "char") == 0 ? 0 : -1;
            if (kind < 0) continue;
            if (kind == 0) {
                Token(p, token, sizeof token);
                if (token[0] == '*') return nullptr; // an array of strings: a pixmap
            }
            // Zero stands for a size that was missing or outside 1 to 65535.
            if (w == 0 || h == 0) return nullptr;
            shorts = kind;
            // Values may stand on the declaration line itself, after "{".
            const char *brace = strchr(line, '{');
            // Moves the cursor back into the line just read. An offset in the line is also one in
            // the text, because NextLine copies characters one for one.
            if (brace) r.at = lineStart + (int32_t)(brace - line) + 1;
        }
    }
    int32_t bytes = (w + 7) / 8;
    // A width of 35 needs 5 bytes a row and gets a stride of 8. The values fill only the 5; the
    // padding keeps the zeros of the allocation.
    int64_t stride = ((int64_t)bytes + 3) & ~(int64_t)3;
    int64_t total = stride * h;
    if (total <= 0 || total > XBM_MAX_ROW_BYTES) return nullptr;
    uint8_t *rows = (uint8_t *)Mem_Calloc(1, (size_t)total);
    if (!rows) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        uint8_t *row = rows + (size_t)(h - 1 - y) * (size_t)stride;
        if (shorts == 0) {
            for (int32_t x = 0; x < bytes; x++) row[x] = Reverse((uint8_t)NextValue(r));
        } else {
            // A short holds its low byte first. With an odd byte count the last value is still
            // read whole and its upper half dropped: 3 bytes take 2 values.
            for (int32_t x = 0; x < bytes; x += 2) {
                uint32_t v = NextValue(r);
                row[x] = Reverse((uint8_t)v);
                if (x + 1 < bytes) row[x + 1] = Reverse((uint8_t)(v >> 8));
            }
        }
    }
    *width = w;
    *height = h;
    return rows;
}
