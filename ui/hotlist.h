// The hotlist and the global history.
#ifndef CORVEX_UI_HOTLIST_H
#define CORVEX_UI_HOTLIST_H

struct Request;
struct Stream;
struct WindowRecord;

// Readers of the hotlist and global history files (text/html to
// "www/hotlist" and "www/global_history"); none when memory runs out.
Stream *Hotlist_NewStream(WindowRecord *window, Request *request);
Stream *GHist_NewStream(WindowRecord *window, Request *request);

#endif
