// Text rules of the Preferences pages.
#include "ui/prefpage_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const k_Languages[PREF_LANGUAGE_COUNT] = {
    "English (en)", "German (de)",     "Spanish (es)",  "French (fr)",  "Italian (it)",
    "Japanese (ja)", "Korean (ko)",    "Portuguese (pt)", "Swedish (sv)", "Chinese (zh)",
};

const char *PrefPage_LanguageName(int index)
{
    return index >= 0 && index < PREF_LANGUAGE_COUNT ? k_Languages[index] : "";
}

int PrefPage_LanguageIndex(const char *setting)
{
    char wanted[40];
    snprintf(wanted, sizeof wanted, "(%s)", setting && *setting ? setting : "en");
    int found = 0;
    for (int i = 0; i < PREF_LANGUAGE_COUNT; i++)
        if (strstr(k_Languages[i], wanted)) found = i;
    return found;
}

void PrefPage_LanguageCode(int index, char *buffer, size_t size)
{
    if (!size) return;
    buffer[0] = '\0';
    const char *name = PrefPage_LanguageName(index);
    const char *open = strchr(name, '('), *close = open ? strchr(open, ')') : nullptr;
    if (!open || !close) return;
    size_t n = (size_t)(close - open - 1);
    if (n >= size) n = size - 1;
    memcpy(buffer, open + 1, n);
    buffer[n] = '\0';
}

static void PrefPage_CopyPart(char *out, size_t size, const char *from, size_t n)
{
    if (!size) return;
    if (n >= size) n = size - 1;
    memcpy(out, from, n);
    out[n] = '\0';
}

void PrefPage_SplitProxy(const char *setting, char *host, size_t hostSize, char *port,
                         size_t portSize)
{
    if (hostSize) host[0] = '\0';
    if (portSize) port[0] = '\0';
    if (!setting || strlen(setting) < 8) return;
    const char *p = setting + 7;
    size_t n = strcspn(p, ":/");
    PrefPage_CopyPart(host, hostSize, p, n);
    p += n;
    while (*p == ':' || *p == '/') p++;
    n = strcspn(p, ":/");
    if (n) PrefPage_CopyPart(port, portSize, p, n);
    else PrefPage_CopyPart(port, portSize, "80", 2);
}

void PrefPage_ComposeProxy(char *setting, size_t size, const char *host, const char *port)
{
    if (!size) return;
    setting[0] = '\0';
    if (!host || !*host) return;
    long number = port ? strtol(port, nullptr, 10) : 0;
    if (number <= 0 || number > 65535) number = 80;
    int n = snprintf(setting, size, "http://%s:%ld/", host, number);
    // A host too long for the setting gives no proxy rather than a cut one.
    if (n < 0 || (size_t)n >= size) setting[0] = '\0';
}
