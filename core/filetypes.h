// The file-type sections of the ini file, which feed the MIME type
// registry, and the custom URL menu list.
//
// The custom URL list (g_Prefs.customURLs) holds, in menu order:
//   a URL entry:     key the title (or the URL cut to 255 characters when the
//                    title is empty), value the URL;
//   a program entry: key the title, value "+" and the command line;
//   a separator:     key "__CustomURLSeparator%d" with the 0-based entry
//                    number, value "-".
#ifndef CORVEX_CORE_FILETYPES_H
#define CORVEX_CORE_FILETYPES_H

// Prefix of a program entry's value, and a separator's value.
#define PREF_CUSTOM_PROGRAM_MARK '+'
#define PREF_CUSTOM_SEPARATOR "-"

// Registers every type of the file-type sections (until the first missing
// "TYPE%d"), then writes the sections back in their normal form. They are
// left as they are when a type could not be registered, so that nothing of
// the file is lost; a type with a value longer than its field is reported
// (once, with the others), not registered, and its keys left as written.
void Pref_LoadFileTypes(void);
// The type was set from elsewhere (a dialog): its keys are written from the
// registry again.
void Pref_FileTypeSetAnew(const char *type);
// Forgets the types kept as written (at exit).
void Pref_FreeKeptFileTypes(void);
// Writes the registry's types (without the session-only ones) and the
// mailto and telnet helpers. 0, or -1 when a write failed.
int Pref_SaveFileTypes(void);
// Reads the custom URL menu when it is enabled.
void Pref_LoadCustomURLMenu(void);

#endif
