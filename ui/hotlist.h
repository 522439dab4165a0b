// The hotlist and the global history.
#ifndef CORVEX_UI_HOTLIST_H
#define CORVEX_UI_HOTLIST_H

#include <stdint.h>

struct Request;
struct Stream;
struct StrTab;
struct WindowRecord;

// Readers of the hotlist and global history files (text/html to
// "www/hotlist" and "www/global_history"); none when memory runs out.
Stream *Hotlist_NewStream(WindowRecord *window, Request *request);
Stream *GHist_NewStream(WindowRecord *window, Request *request);

// The hotlist file, read at start-up: 1 on success. Its root folder is
// freed at exit.
int Hotlist_Load(void);
void *Hotlist_RootFolder(void);
void Hotlist_FreeFolder(void *folder);
// Adds a hotlist item -> HOTLIST_ADD_EXISTS when the URL is there already.
enum { HOTLIST_ADD_OK = 0, HOTLIST_ADD_EXISTS = 1, HOTLIST_ADD_FAILED = -1 };
int Hotlist_Add(const char *title, const char *url);

// The global history: read at start-up, written and freed at exit.
int GHist_Load(void);
int GHist_Save(void);
void GHist_Free(void);
void GHist_Add(const char *url, const char *title, uint32_t time);
StrTab *GHist_Table(void); // key URL, data visit time in seconds; or none
// Placeholder until the history is built: calls made so far, and the title
// of the newest call for the URL (none when it was not among the last 16);
// for tests.
int32_t GHist_StubCalls(void);
const char *GHist_StubTitleOf(const char *url);

#endif
