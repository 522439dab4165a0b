// String helpers on NUL-terminated 8-bit strings (Windows ANSI code page).
// Heap results come from Mem_Alloc and are released with Mem_Free.
#ifndef CORVEX_CORE_STR_H
#define CORVEX_CORE_STR_H

#include <stddef.h>

enum {
    STR_SHORT_URL_MAX = 48 // longest text Str_ShortenURL gives
};

// -1, 0 or 1. A-Z compare as a-z; every other byte by its value as a signed
// 8-bit number; a prefix is smaller than the longer string.
int Str_CaseCmp(const char *a, const char *b);
// The same over at most n characters (0 when the first n agree).
int Str_NCaseCmp(const char *a, const char *b, size_t n);

// Heap copy, or none (also for no string).
char *Str_Dup(const char *s);
// Heap text of n characters and a NUL: the first n characters of s, padded
// with NULs when s is shorter; none when memory fails or s is none.
char *Str_NDup(const char *s, size_t n);
// Heap block of length + 1 bytes holding the copy (the spare byte is not set).
void *Mem_Dup(const void *block, size_t length);
// Heap block of exactly length bytes holding the copy.
void *Mem_DupExact(const void *block, size_t length);

// Removes trailing spaces in place; gives s (none stays none).
char *Str_TrimRight(char *s);
// 1 for "yes" or "true" in any case, else 0.
int Str_IsTrue(const char *text);
// The position of the string's NUL.
char *Str_End(const char *s);

// Copies at most n characters and always ends dest with a NUL, so dest needs
// n + 1 bytes. No src gives an empty string. Gives dest.
char *Str_Copy(char *dest, const char *src, size_t n);
// Str_Copy of at most n characters at the end of dest.
char *Str_Append(char *dest, const char *src, size_t n);
// Appends what fits into a buffer of totalSize bytes, the NUL included;
// never writes past the buffer. Gives dest.
char *Str_AppendLimit(char *dest, const char *src, size_t totalSize);
// Folds A-Z to a-z in place; gives s.
char *Str_ToLower(char *s);

// The URL cut to at most 48 characters for captions and lists, in a shared
// buffer valid until the next call.
const char *Str_ShortenURL(const char *url);

#endif
