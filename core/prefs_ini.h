// Reading and writing single keys of the ini file, shared by the settings
// and the file-type sections. Every read is bounded by the output size, and
// a default may be the output buffer itself.
#ifndef CORVEX_CORE_PREFS_INI_H
#define CORVEX_CORE_PREFS_INI_H

#include <stddef.h>
#include <stdint.h>

// Reads at most size - 1 characters into out; def (which may be out) when
// the key is missing. Gives the length read.
size_t Pref_ReadString(const char *section, const char *key, const char *def,
                       char *out, size_t size);
// 1 for "yes" or "true" in any case, 0 for anything else; def decides the
// text used when the key is missing.
int32_t Pref_ReadFlag(const char *section, const char *key, int32_t def);
// A decimal integer; def when the key is missing or holds no number, the
// nearest bound when it lies outside [low, high].
int32_t Pref_ReadInt(const char *section, const char *key, int32_t def,
                     int32_t low, int32_t high);

// 0, or -1 when the system refused the write. value none removes the key.
// The whole value of the key, however long, as a heap text ("" when the
// key is missing); none when memory runs out.
char *Pref_ReadStringAlloc(const char *section, const char *key);
int Pref_WriteString(const char *section, const char *key, const char *value);
int Pref_WriteFlag(const char *section, const char *key, int32_t value);
int Pref_WriteInt(const char *section, const char *key, int32_t value);

#endif
