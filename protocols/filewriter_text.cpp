// Names of saved files and helper command lines. Both are made from text
// that a server or a URL chose, so neither may reach the file system or a
// command line as it stands.
#include "protocols/filewriter.h"

#include <stdio.h>
#include <string.h>

// Turns a URL into a file name, and a format with values into a helper's command line, writing
// only into the caller's buffers. The name builder takes the last path part of the URL, splits it
// into base and extension, replaces unwanted characters and then repairs the rest in a fixed
// order: short-name cut, empty base, device name, missing extension, total length. The command
// builder copies its format piece by piece and gives up with an empty buffer as soon as the result
// would not fit.
enum {
    NAME_BASE_MAX = 255,
    NAME_EXT_MAX = 31,
    NAME_SHORT_BASE = 8,
    NAME_SHORT_EXT = 3,
    NAME_MIN_ROOM = 12 // "zel4294967295" cut, or an 8.3 name
};

static char Name_Fold(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

int FileWriter_IsDeviceName(const char *name, size_t length)
{
    if (!name) return 0;
    // What follows the first '.' or ':' does not count, nor do blanks before it: "nul .txt" is
    // reduced to "nul" and gives 1.
    size_t n = 0;
    while (n < length && name[n] && name[n] != '.' && name[n] != ':') n++;
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '.')) n--;
    char up[8];
    // The longest device name, CONOUT$, has 7 characters, so 8 bytes hold it with its NUL and
    // anything longer cannot match.
    if (n == 0 || n >= sizeof up) return 0;
    for (size_t i = 0; i < n; i++) up[i] = Name_Fold(name[i]);
    up[n] = '\0';
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *f : fixed)
        if (strcmp(up, f) == 0) return 1;
    if (n == 4 && (memcmp(up, "COM", 3) == 0 || memcmp(up, "LPT", 3) == 0)) {
        unsigned char d = (unsigned char)up[3];
        // Windows also takes the superscript digits 1, 2 and 3 of the ANSI page.
        if ((d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3) return 1;
    }
    return 0;
}

// Characters that a file name on Windows cannot hold or that would change
// what the name means (a ':' opens an alternate stream), and blanks, which
// helper command lines would split at.
static int Name_IsUnsafe(unsigned char c)
{
    return c < 0x20 || c == 0x7f || c == ' ' || strchr("<>:\"/\\|?*", c) != nullptr;
}

static void Name_CopySafe(char *dest, const char *src, size_t n)
{
    // One character in gives one character out, so the length stays n; dest must have n + 1 bytes.
    for (size_t i = 0; i < n; i++) dest[i] = Name_IsUnsafe((unsigned char)src[i]) ? '_' : src[i];
    dest[n] = '\0';
}

char *FileWriter_BuildName(char *buffer, size_t size, size_t maxLength, const char *url,
                           const char *suffix, int longNames, uint32_t *counter)
{
    if (!buffer || size == 0) return buffer;
    const char *text = url ? url : "";
    // The cut comes before the search for the last slash: in "a/b.gif?x=/c" the slash of the query
    // must not count, and the name is b.gif.
    size_t end = strcspn(text, "?#");
    const char *comp = text;
    for (size_t i = 0; i < end; i++)
        if (text[i] == '/' || text[i] == '\\') comp = text + i + 1;
    size_t compLength = (size_t)(text + end - comp);

    size_t baseLength = 0;
    while (baseLength < compLength && comp[baseLength] != '.') baseLength++;
    // Base and extension come from different dots: "a.tar.gz" gives "a" and "gz". For ".gif" the
    // base is empty and is made up below.
    const char *lastDot = nullptr;
    for (size_t i = 0; i < compLength; i++)
        if (comp[i] == '.') lastDot = comp + i;

    char base[NAME_BASE_MAX + 16];
    char ext[NAME_EXT_MAX + 1];
    if (baseLength > NAME_BASE_MAX) baseLength = NAME_BASE_MAX;
    Name_CopySafe(base, comp, baseLength);
    size_t extLength = 0;
    if (lastDot) {
        extLength = (size_t)(comp + compLength - (lastDot + 1));
        if (extLength > NAME_EXT_MAX) extLength = NAME_EXT_MAX;
        Name_CopySafe(ext, lastDot + 1, extLength);
    } else {
        ext[0] = '\0';
    }

    // Without long names "longfilename.html" becomes "longfile" and loses its extension, which is
    // filled in again from the suffix or "tmp".
    if (!longNames) {
        if (baseLength > NAME_SHORT_BASE) base[baseLength = NAME_SHORT_BASE] = '\0';
        if (extLength > NAME_SHORT_EXT) ext[extLength = 0] = '\0';
    }
    if (baseLength == 0) {
        uint32_t n = counter ? (*counter)++ : 0;
        snprintf(base, sizeof base, "zel%lu", (unsigned long)n);
        baseLength = strlen(base);
    }
    if (FileWriter_IsDeviceName(base, baseLength)) {
        // Source and target overlap, hence memmove; the extra byte takes the NUL along, so "CON"
        // becomes "_CON".
        memmove(base + 1, base, baseLength + 1);
        base[0] = '_';
        baseLength++;
    }
    if (extLength == 0) {
        const char *s = suffix ? suffix : "";
        if (*s == '.') s++;
        size_t n = strlen(s);
        if (n > NAME_SHORT_EXT) n = NAME_SHORT_EXT;
        if (n) {
            Name_CopySafe(ext, s, n);
        } else {
            strcpy(ext, "tmp");
        }
        extLength = strlen(ext);
    }

    size_t room = size - 1;
    if (maxLength < NAME_MIN_ROOM) maxLength = NAME_MIN_ROOM;
    if (maxLength < room) room = maxLength;
    // The extension keeps at most half the room and the base gets the rest less the dot. With room
    // 12, "zel4294967295" and "tmp" leave 12 - 3 - 1 = 8 for the base: "zel42949.tmp".
    if (baseLength + 1 + extLength > room) {
        size_t keepExt = extLength < room / 2 ? extLength : room / 2;
        ext[extLength = keepExt] = '\0';
        size_t keepBase = room > keepExt + 1 ? room - keepExt - 1 : 0;
        if (baseLength > keepBase) base[baseLength = keepBase] = '\0';
    }
    if (baseLength == 0 || room < 3) {
        buffer[0] = '\0';
        return buffer;
    }
    snprintf(buffer, size, "%s.%s", base, ext);
    return buffer;
}

int32_t FileWriter_BuildCommand(char *out, size_t size, const char *format,
                                const char *const *values, int count, int quote)
{
    if (!out || size == 0) return -1;
    size_t at = 0;
    int used = 0;
    const char *f = format ? format : "";
    auto put = [&](const char *text, size_t n) {
        // The comparison with >= keeps one byte free for the closing NUL.
        if (at + n >= size) return false;
        memcpy(out + at, text, n);
        at += n;
        return true;
    };
    for (const char *p = f; *p;) {
        bool ok;
        if (p[0] == '%' && p[1] == '%') {
            ok = put("%", 1); // the escape of the printf-style formats users wrote
            p += 2;
        } else if (p[0] == '%' && p[1] == 's' && used < count) {
            const char *v = values && values[used] ? values[used] : "";
            used++;
            // p[-1] is read only past the start of the format, and p[2] is at worst its NUL. A
            // format that already has quotes around %s gets no second pair.
            bool quoted = p > f && p[-1] == '"' && p[2] == '"';
            if (quote && !quoted) {
                ok = put("\"", 1) && put(v, strlen(v)) && put("\"", 1);
            } else {
                ok = put(v, strlen(v));
            }
            p += 2;
        } else {
            // A "%s" beyond count also lands here and is copied as it stands.
            ok = put(p, 1);
            p++;
        }
        if (!ok) {
            out[0] = '\0';
            return -1;
        }
    }
    out[at] = '\0';
    return (int32_t)at;
}
