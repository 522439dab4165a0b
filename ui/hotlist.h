// The hotlist and the global history, in memory and in their HTML files.
//
// The hotlist is a tree of folders, each a string table: an item is key URL,
// value title, data 0; a sub-folder is key name, no value, data its own
// table; every sub-folder holds "PARENT" (no value, data the parent). The
// global history is one table: key URL, value title, data the visit time in
// seconds since 1970 (UTC).
//
// Both files are read through the SGML parser into the structured streams
// below, and written whole: titles, names and URLs have & < > " escaped, so
// a remote page's title can never add entries or break the file.
#ifndef CORVEX_UI_HOTLIST_H
#define CORVEX_UI_HOTLIST_H

#include <stddef.h>
#include <stdint.h>

#include "core/stream.h"
#include "core/strtab.h"
#include "document/htmldtd.h"

struct Buf;
struct Request;
struct LoadContext;
struct WindowRecord;

enum {
    HOTLIST_MAX_DEPTH = 15,   // folder levels below the root
    HOTLIST_URL_MAX = 1024,
    HOTLIST_TEXT_MAX = 512,   // a title or folder name as read
    HOTLIST_DL_TRACKED = 64,  // nested DL elements whose folder change is remembered
    GHIST_EXPIRE_DEFAULT = 60 // "History_Expire_Days"
};

// Hotlist_Add results.
enum { HOTLIST_ADD_FAILED = -1, HOTLIST_ADD_EXISTS = 0, HOTLIST_ADD_OK = 1 };

extern const char HOTLIST_PARENT_KEY[]; // "PARENT"

// The parse state of the hotlist file.
struct HTMLToHotList {
    const StructuredClass *cls;
    const SGML_Dtd *dtd;
    int32_t inLink;
    int32_t itemPending;
    int32_t inHeading;
    int32_t folderNameComplete;
    char url[HOTLIST_URL_MAX + 1];
    char text[HOTLIST_TEXT_MAX + 1];
    int32_t textLength;
    char fileURL[HOTLIST_URL_MAX + 1];
    StrTab *folders[HOTLIST_MAX_DEPTH + 1]; // the root first
    int32_t depth;
    // Which open DL elements entered a folder, so that the end of one that
    // did not (no name, too deep) leaves the current folder alone.
    uint8_t dlEntered[HOTLIST_DL_TRACKED];
    int32_t dlOpen;
};

// The parse state of the global history file.
struct HTMLToGlobalHistory {
    const StructuredClass *cls;
    const SGML_Dtd *dtd;
    int32_t collecting;
    char url[HOTLIST_URL_MAX + 1];
    char title[HOTLIST_TEXT_MAX + 1];
    int32_t titleLength;
    char fileURL[HOTLIST_URL_MAX + 1];
    uint32_t visitTime;
};

// ---- The hotlist tree (pure) ----

// The root folder, made when first asked for; none when memory runs out.
StrTab *Hotlist_RootFolder(void);
// The folder the hotlist window works on: the top-level folder.
StrTab *Hotlist_CurrentFolder(void);
// Frees a folder and all its sub-folders, depth first; none means the root,
// which is then made afresh when next asked for.
void Hotlist_FreeFolder(StrTab *folder);
// 1 when the entry at index of the folder is a sub-folder (not "PARENT").
int Hotlist_IsFolderAt(const StrTab *folder, int index);
// A new sub-folder of parent under name -> the sub-folder, or none when the
// name is taken or memory runs out.
StrTab *Hotlist_NewFolder(StrTab *parent, const char *name);
// Appends an item -> 1, or 0 when the folder holds the URL already (or
// memory ran out).
int Hotlist_AddItem(StrTab *folder, const char *url, const char *title);
// Deletes the entry at index of the folder, a sub-folder with its whole
// subtree -> 0 or -1.
int Hotlist_DeleteFrom(StrTab *folder, int index);
// The title Hotlist_Add stores: the title unless it is absent or only
// blanks, tabs, CR and LF, else the URL.
const char *Hotlist_TitleFor(const char *title, const char *url);

// The hotlist file text of the tree at root: title and heading first (the
// texts of strings 20025 and 20026), lines ending CR LF -> 0, or -1 when
// memory runs out.
int Hotlist_Format(Buf *out, StrTab *root, const char *title, const char *heading);
// Appends text with & < > " written as references -> 0 or -1.
int Hotlist_AppendEscaped(Buf *out, const char *text);
// Appends a resource text with its line feeds as CR LF, as text mode writes
// them -> 0 or -1.
int Hotlist_AppendLines(Buf *out, const char *text);
// Appends <a href="URL" name="NAME">TEXT and then end, the three escaped and
// the name left out when none -> 0 or -1.
int Hotlist_AppendLink(Buf *out, const char *url, const char *name, const char *text,
                       const char *end);

// The reader (structured-stream operations of "HTMLToHotList").
const StructuredClass *Hotlist_ReaderClass(void);
// A zeroed parse state filling root, with its file URL -> none when memory
// runs out.
HTMLToHotList *Hotlist_NewReader(StrTab *root, const char *fileURL);
// The parser and reader for a hotlist request (the converter) -> the
// stream, or none when memory runs out.
Stream *Hotlist_NewStream(LoadContext *window, Request *request);

// What both readers share: the text and byte writes they ignore, the link
// of an A element simplified into url (HOTLIST_URL_MAX + 1 bytes; empty
// without one), and the parser put in front of a new reader (which it frees
// when none can be made; none in, none out).
int32_t Hotlist_ReaderIgnoreText(StructuredStream *target, const char *text);
int32_t Hotlist_ReaderIgnoreBytes(StructuredStream *target, const char *bytes, int32_t length);
void Hotlist_ReaderHref(char *url, const uint8_t *present, const char *const *values);
Stream *Hotlist_ParseInto(LoadContext *window, Request *request, void *reader);

// ---- The global history table (pure) ----

// The table, made when first asked for; none when memory runs out.
StrTab *GHist_Table(void);
// Records a visit: leading white space is dropped from the title, an empty
// title becomes the URL, and the old entry of the URL makes way for a new
// one at the end -> 0 or -1.
int GHist_Replace(const char *url, const char *title, uint32_t time);
int GHist_DeleteAt(int index);
// Newest first; visits of the same second keep their order of recording,
// the later one first -> 0 or -1.
int GHist_SortByTime(void);
void GHist_Free(void);
// 1 when an entry visited at visitTime is written with expiry days at now:
// none for 0, all for a negative number, else those whose age in whole days
// is not above it.
int GHist_PassesExpiry(uint32_t visitTime, int32_t expiryDays, uint32_t now);
// The history file text, newest first, of the entries that pass the expiry
// test: title and heading first (strings 20023 and 20024), lines ending CR
// LF -> 0, or -1 when memory runs out.
int GHist_Format(Buf *out, int32_t expiryDays, uint32_t now, const char *title,
                 const char *heading);

const StructuredClass *GHist_ReaderClass(void);
HTMLToGlobalHistory *GHist_NewReader(const char *fileURL);
Stream *GHist_NewStream(LoadContext *window, Request *request);

// Told after every change of the lists while their windows may be open
// (start-up installs the window refreshers; none: nothing is told).
void Hotlist_SetChangeHooks(void (*hotlistChanged)(void), void (*historyChanged)(void));
void Hotlist_NotifyChanged(void);
void GHist_NotifyChanged(void);

// ---- Files, loading and saving (Windows) ----

// Empty the list and start reading its file as a task with no window: 1
// when started.
int Hotlist_Load(void);
int GHist_Load(void);
int32_t Hotlist_LoadTask(LoadContext *context, int32_t state, void **params);
int32_t GHist_LoadTask(LoadContext *context, int32_t state, void **params);
// 1 while the file is being read; the list is then never written.
int Hotlist_IsLoading(void);
int GHist_IsLoading(void);

// Writes the file through a temporary file beside it, which then replaces
// it, so the old or the new file is there at every moment -> 0, or -1 when
// it could not be written (the old file stays).
int Hotlist_WriteFile(const char *path);
int GHist_WriteFile(const char *path, int32_t expiryDays);
// Writes the list's file unless it is loading; a failure is reported (20074)
// -> 0, or -1.
int Hotlist_Save(void);
int GHist_Save(void);

// Appends an item to the top-level folder, saves and refreshes the hotlist
// window -> HOTLIST_ADD_OK, or HOTLIST_ADD_EXISTS when the folder holds the
// URL (the caller reports 20078), or HOTLIST_ADD_FAILED when memory runs out.
int Hotlist_Add(const char *title, const char *url);
// Deletes the entry at index of the top-level folder and saves.
int Hotlist_Delete(int index);
// Records a visit and refreshes the history window.
void GHist_Add(const char *url, const char *title, uint32_t time);

#endif
