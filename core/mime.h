// The MIME type registry: for every known content type its description,
// file suffixes, transfer encoding and how it is presented. The registry is
// one StrTab held by the settings record (g_Prefs.mimeTypes): key the type
// text, data word the MimeType, in the order of first registration. The
// registry owns its entries. The presenting side (MIME_Present) is in
// protocols/mime.h.
#ifndef CORVEX_CORE_MIME_H
#define CORVEX_CORE_MIME_H

#include <stddef.h>
#include <stdint.h>

#include "core/atom.h"
#include "core/convert.h"

// A built-in presenter is a converter constructor.
typedef ConverterFn MIME_PresenterFn;

enum {
    MIME_DESCRIPTION_SIZE = 64,
    MIME_SUFFIXES_SIZE = 256,
    MIME_COMMAND_SIZE = 264,
    MIME_SERVICE_SIZE = 256
};

// How a type was last presented.
enum {
    MIME_PRESENT_BUILTIN = 0,
    MIME_PRESENT_HELPER = 1,
    MIME_PRESENT_VIEWER = 2,
    MIME_PRESENT_ASK = 3
};

// One registry entry (zeroed when created).
struct MimeType {
    char description[MIME_DESCRIPTION_SIZE]; // never empty: the type text when none given
    Atom type;
    char suffixes[MIME_SUFFIXES_SIZE];       // ".htm .html ": dot, lower-case suffix, blank
    int32_t suffixCount;
    Atom encoding;                           // "7bit" and "8bit" are text; 0 for none
    char command[MIME_COMMAND_SIZE];         // helper command line, "%s" the file
    int32_t presentMode;                     // MIME_PRESENT_*
    MIME_PresenterFn presenter;              // built-in presenter or none
    char qviService[MIME_SERVICE_SIZE];      // viewer service that registers itself once running
    char viewerName[MIME_SERVICE_SIZE];      // viewer presenting the type now
    int32_t viewerFlags;
    int32_t hidden;                          // made by a DDE viewer registration; never saved
};

// A built-in type's presenter, installed by the program's start-up.
struct MimePresenterDefault {
    const char *type;
    MIME_PresenterFn presenter;
};

// Keeps the table (static, not copied) that gives the built-in types their
// presenters from now on; until then they are registered without one.
void MIME_SetDefaultPresenters(const MimePresenterDefault *presenters, size_t count);
// Creates the registry with the built-in types.
void MIME_RegisterDefaults(void);
// Finds or creates the type's entry and updates it from the given values;
// every argument after the type may be none. None when memory runs out.
MimeType *MIME_Register(const char *type, const char *description, const char *suffixes,
                        const char *encoding, const char *command,
                        MIME_PresenterFn presenter, const char *service);
// Frees every entry and the registry.
void MIME_FreeAll(void);
// Takes the entry out of the registry. It stays readable until
// MIME_FreeAll: loads under way may still hold it.
void MIME_Remove(MimeType *mime);

// Exact, case-sensitive lookups; none when the type is not registered.
MimeType *MIME_FindByType(const char *type);
MimeType *MIME_FindByAtom(Atom type);
// Adds each dotted suffix of text (".a .b", ".a,.b", ".tar.gz") in lower
// case, once; suffixes that no longer fit the list are left out.
void MIME_AddSuffixes(MimeType *mime, const char *text);
// The first entry, in registry order, listing the suffix (dots ignored,
// any case); none when no entry does.
MimeType *MIME_FindBySuffix(const char *suffix);
// The index-th suffix (from 0) without its dot into buffer (size bytes):
// 0, or -1 with an empty buffer when there is no such suffix.
int MIME_GetSuffix(char *buffer, int size, const MimeType *mime, int index);
// The type of a file or URL path by its suffix; *encoding (may be none)
// gets its encoding atom, *third (may be none) is set to 0.
Atom MIME_TypeFromFileName(const char *path, Atom *encoding, int32_t *third);
// The entry's encoding, or "binary" for a type that is not registered.
Atom MIME_EncodingForType(Atom type);
// A suffix (no dot) for naming saved files: the first of at most three
// characters, else the first; none without an entry or suffix. One static
// buffer, valid until the next call.
const char *MIME_SuffixForType(Atom type);

#endif
