// Stand-in until the hotlist and history exist: their files cannot be read,
// the hotlist refuses new items and the history keeps nothing.
#include "ui/hotlist.h"

#include <string.h>

#include "core/str.h"

Stream *Hotlist_NewStream(WindowRecord *, Request *)
{
    return nullptr;
}

Stream *GHist_NewStream(WindowRecord *, Request *)
{
    return nullptr;
}

int Hotlist_Load(void)
{
    return 0;
}

void *Hotlist_RootFolder(void)
{
    return nullptr;
}

void Hotlist_FreeFolder(void *) {}

int Hotlist_Add(const char *, const char *)
{
    return HOTLIST_ADD_FAILED;
}

int GHist_Load(void)
{
    return 0;
}

void GHist_Free(void) {}

// Without the history file the calls are only remembered, for the tests.
static struct {
    char url[256];
    char title[128];
} s_GHistLog[16];
static int32_t s_GHistCalls;

void GHist_Add(const char *url, const char *title, uint32_t)
{
    int32_t slot = s_GHistCalls++ % 16;
    Str_Copy(s_GHistLog[slot].url, url, sizeof s_GHistLog[slot].url - 1);
    Str_Copy(s_GHistLog[slot].title, title, sizeof s_GHistLog[slot].title - 1);
}
int32_t GHist_StubCalls(void)
{
    return s_GHistCalls;
}
const char *GHist_StubTitleOf(const char *url)
{
    for (int32_t n = 0; n < 16 && n < s_GHistCalls; n++) {
        int32_t slot = (s_GHistCalls - 1 - n) % 16;
        if (url && strcmp(s_GHistLog[slot].url, url) == 0) return s_GHistLog[slot].title;
    }
    return nullptr;
}
int GHist_Save(void)
{
    return 0;
}
StrTab *GHist_Table(void)
{
    return nullptr;
}
