// Text rules of the Preferences pages: proxy settings shown as host and
// port, and the preferred-language list.
#ifndef CORVEX_UI_PREFPAGE_TEXT_H
#define CORVEX_UI_PREFPAGE_TEXT_H

#include <stddef.h>

enum { PREF_LANGUAGE_COUNT = 10 };

// "English (en)" ... "Chinese (zh)", in list order.
const char *PrefPage_LanguageName(int index);
// The entry for a language setting: the last whose text holds "(" setting
// ")" ("(en)" for an empty setting); 0 when none does.
int PrefPage_LanguageIndex(const char *setting);
// The code between the parentheses of the entry, into buffer.
void PrefPage_LanguageCode(int index, char *buffer, size_t size);

// A proxy setting ("http://host:port/") as host and port: from its eighth
// character on, split at ':' and '/'; port "80" when none is given. A
// setting shorter than 8 characters gives an empty host and port.
void PrefPage_SplitProxy(const char *setting, char *host, size_t hostSize, char *port,
                         size_t portSize);
// Back: "http://host:port/" with the port's number (80 when empty, not a
// number or 0); an empty host gives an empty setting.
void PrefPage_ComposeProxy(char *setting, size_t size, const char *host, const char *port);

#endif
