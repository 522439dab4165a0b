// A window's session history: the back and forward list, newest first, with
// the index of the current entry (0 = newest).
#ifndef CORVEX_UI_SESSHIST_H
#define CORVEX_UI_SESSHIST_H

#include <stdint.h>

struct SessHistItem;
struct WindowRecord;

// Drops the forward entries, then adds the page unless it is the newest
// entry already; the index becomes 0.
void SessHist_Add(WindowRecord *window, const char *url, int32_t post, const char *postData,
                  int32_t postLength);
// Loads the entry without adding history -> 1.
int SessHist_LoadItem(WindowRecord *window, SessHistItem *item);
void SessHist_Back(WindowRecord *window);
void SessHist_Forward(WindowRecord *window);
void SessHist_Reload(WindowRecord *window);
// Makes the current page the Home Page setting and saves the settings.
void SessHist_SetHomePage(WindowRecord *window);
int SessHist_CanGoBack(WindowRecord *window);
int SessHist_CanGoForward(WindowRecord *window);
int32_t SessHist_Count(WindowRecord *window);
// The entry at the index (0 = newest), or none.
SessHistItem *SessHist_At(WindowRecord *window, int32_t index);
void SessHist_Free(WindowRecord *window);

#endif
