// The hotlist tree, its file reader and its file text.
#include <stdio.h>
#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "document/sgml.h"
#include "ui/hotlist.h"

// Keeps the hotlist as nested string tables and converts it to and from HTML. A link is stored
// with its URL as key and its title as value; a sub-folder has its name as key, no value, and its
// own table in the data word. Writing walks the tables depth first into a buffer. Reading runs the
// other way: the SGML parser passes tags and characters to a reader, which collects text and adds
// links and folders at its current depth. Both work on tables the caller passes in, usually the
// one shared root, which is made on first use.
const char HOTLIST_PARENT_KEY[] = "PARENT";

static StrTab *g_HotlistRoot;

// The root is created again after Hotlist_FreeFolder has dropped it, so a pointer from an earlier
// call must not be kept across that. The result is null when the table cannot be allocated.
StrTab *Hotlist_RootFolder(void)
{
    if (!g_HotlistRoot) g_HotlistRoot = StrTab_New();
    return g_HotlistRoot;
}

StrTab *Hotlist_CurrentFolder(void)
{
    return Hotlist_RootFolder();
}

// A sub-folder has a null value and a table in its data word. The entry that points back to the
// parent has the same shape, so its key is what tells them apart. Code that walks down the tree
// relies on this test to avoid climbing back up. An index that cannot be read counts as no folder.
int Hotlist_IsFolderAt(const StrTab *folder, int index)
{
    const char *key = nullptr;
    const char *value = nullptr;
    StrTabData data = 0;
    if (StrTab_GetAt(folder, index, &key, &value, &data) < 0) return 0;
    return !value && data != 0 && strcmp(key, HOTLIST_PARENT_KEY) != 0;
}

// Frees a folder and the folders below it, children first. Null stands for the root. The entry in
// the parent table is left in place, so a caller freeing a sub-folder must remove that entry too,
// as Hotlist_DeleteFrom does.
void Hotlist_FreeFolder(StrTab *folder)
{
    int root = !folder || folder == g_HotlistRoot;
    if (!folder) folder = g_HotlistRoot;
    if (!folder) return;
    for (int i = 0; i < StrTab_Count(folder); i++) {
        // Skipping the parent entry keeps the recursion from running back up into the table being
        // freed. The test also rules out a zero data word, which the recursive call would take to
        // mean the root.
        if (!Hotlist_IsFolderAt(folder, i)) continue;
        StrTabData data = 0;
        StrTab_GetAt(folder, i, nullptr, nullptr, &data);
        Hotlist_FreeFolder((StrTab *)data);
    }
    StrTab_Destroy(folder);
    if (root) g_HotlistRoot = nullptr;
}

// Creates a folder linked both ways: its first entry points to the parent, and the parent gets an
// entry under the new name. Returns null for an empty name or for a key the parent already has,
// whether that belongs to a link or a folder.
StrTab *Hotlist_NewFolder(StrTab *parent, const char *name)
{
    if (!parent || !name || !*name) return nullptr;
    if (StrTab_Find(parent, name, nullptr, nullptr) >= 0) return nullptr;
    StrTab *folder = StrTab_New();
    if (!folder) return nullptr;
    if (StrTab_Add(folder, HOTLIST_PARENT_KEY, nullptr, (StrTabData)parent) < 0 ||
        StrTab_Add(parent, name, nullptr, (StrTabData)folder) < 0) {
        // The parent has no entry for the new table at this point, so destroying it leaves no
        // stale pointer behind.
        StrTab_Destroy(folder);
        return nullptr;
    }
    return folder;
}

// Returns 1 when the link was added and 0 when it was refused. An empty title is accepted here,
// but a null one is not, because a null value would no longer mark the entry as a link.
int Hotlist_AddItem(StrTab *folder, const char *url, const char *title)
{
    if (!folder || !url || !*url || !title) return 0;
    return StrTab_Add(folder, url, title, 0) == 0;
}

int Hotlist_DeleteFrom(StrTab *folder, int index)
{
    if (index < 0 || index >= StrTab_Count(folder)) return -1;
    // The sub-folder has to be freed while its entry still exists, since the entry's data word
    // holds the pointer to it.
    if (Hotlist_IsFolderAt(folder, index)) {
        StrTabData data = 0;
        StrTab_GetAt(folder, index, nullptr, nullptr, &data);
        Hotlist_FreeFolder((StrTab *)data);
    }
    return StrTab_DeleteAt(folder, index);
}

// Falls back to the URL when the title is null or consists of blanks, tabs and line ends.
// Otherwise the title comes back unchanged, leading blanks included. The result is one of the two
// arguments, not a copy.
const char *Hotlist_TitleFor(const char *title, const char *url)
{
    if (!title) return url;
    for (const char *p = title; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return title;
    return url;
}

// ---- File text ----

int Hotlist_AppendEscaped(Buf *out, const char *text)
{
    if (!text) return 0;
    const char *run = text;
    // Plain characters are gathered into a run and written together when a special character or
    // the end is reached. For "a&b" the run "a" goes out at the ampersand, then "&amp;", and the
    // final "b" at the terminator.
    for (const char *p = text;; p++) {
        const char *ref = nullptr;
        switch (*p) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\0': return Buf_Append(out, run, (uint32_t)(p - run)) < 0 ? -1 : 0;
        default: continue;
        }
        if (Buf_Append(out, run, (uint32_t)(p - run)) < 0) return -1;
        if (Buf_Append(out, ref, (uint32_t)strlen(ref)) < 0) return -1;
        run = p + 1;
    }
}

static int Hotlist_AppendText(Buf *out, const char *text)
{
    return Buf_Append(out, text, (uint32_t)strlen(text)) < 0 ? -1 : 0;
}

// Turns each "\n" into "\r\n", so the text passed in should have bare newlines. Nothing is
// escaped, which lets markup through as it stands.
int Hotlist_AppendLines(Buf *out, const char *text)
{
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\n' && Buf_AppendChar(out, '\r') < 0) return -1;
        if (Buf_AppendChar(out, (unsigned char)*p) < 0) return -1;
    }
    return 0;
}

// The URL, name and text are escaped, but end is written as given because it carries markup such
// as "</a><br>". A null name leaves out the name attribute. On failure the part already written
// stays in the buffer.
int Hotlist_AppendLink(Buf *out, const char *url, const char *name, const char *text,
                       const char *end)
{
    if (Hotlist_AppendText(out, "<a href=\"") < 0 || Hotlist_AppendEscaped(out, url) < 0)
        return -1;
    if (name && (Hotlist_AppendText(out, "\" name=\"") < 0 || Hotlist_AppendEscaped(out, name) < 0))
        return -1;
    if (Hotlist_AppendText(out, "\">") < 0 || Hotlist_AppendEscaped(out, text) < 0) return -1;
    return Hotlist_AppendText(out, end);
}

static int Hotlist_AppendIndent(Buf *out, int level)
{
    // Level 1 gets no indent and each level below it four more blanks, so level 3 starts with
    // eight.
    for (int i = 1; i < level; i++)
        if (Hotlist_AppendText(out, "    ") < 0) return -1;
    return 0;
}

// Writes the entries in table order. A sub-folder becomes an <h3> heading followed by a <dl> block
// with its contents, which is the sequence the reader needs to rebuild the folder.
static int Hotlist_FormatFolder(Buf *out, StrTab *folder, int level)
{
    for (int i = 0; i < StrTab_Count(folder); i++) {
        const char *key = nullptr;
        const char *value = nullptr;
        StrTabData data = 0;
        StrTab_GetAt(folder, i, &key, &value, &data);
        int isFolder = Hotlist_IsFolderAt(folder, i);
        if (!isFolder && !value) continue; // "PARENT"
        if (Hotlist_AppendIndent(out, level) < 0) return -1;
        if (level > 1 && Hotlist_AppendText(out, "<dt>") < 0) return -1;
        if (isFolder) {
            if (Hotlist_AppendText(out, "<h3>") < 0 || Hotlist_AppendEscaped(out, key) < 0 ||
                Hotlist_AppendText(out, "</h3>\r\n") < 0 || Hotlist_AppendIndent(out, level) < 0 ||
                Hotlist_AppendText(out, "<dl><br>\r\n") < 0 ||
                Hotlist_FormatFolder(out, (StrTab *)data, level + 1) < 0 ||
                Hotlist_AppendIndent(out, level) < 0 || Hotlist_AppendText(out, "</dl><br>\r\n") < 0)
                return -1;
            continue;
        }
        if (Hotlist_AppendLink(out, key, nullptr, value, "</a><br>\r\n") < 0) return -1;
    }
    return 0;
}

int Hotlist_Format(Buf *out, StrTab *root, const char *title, const char *heading)
{
    if (!out) return -1;
    if (Hotlist_AppendLines(out, title) < 0 || Hotlist_AppendLines(out, heading) < 0) return -1;
    return root ? Hotlist_FormatFolder(out, root, 1) : 0;
}

// ---- Reader ----

static void HotlistRd_Store(HTMLToHotList *r)
{
    if (r->itemPending && r->textLength > 0)
        Hotlist_AddItem(r->folders[r->depth], r->url, r->text);
    r->itemPending = 0;
}

// Collects text inside a link or heading and ignores the rest. Line ends and tabs become blanks
// and leading blanks are dropped, so "\n News" is kept as "News". Text beyond HOTLIST_TEXT_MAX is
// cut off; the buffer needs one more byte for the terminator.
static void HotlistRd_Char(HTMLToHotList *r, int c)
{
    if (!r->inLink && !r->inHeading) return;
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && r->textLength == 0) return;
    if (r->textLength >= HOTLIST_TEXT_MAX) return;
    r->text[r->textLength++] = (char)c;
    r->text[r->textLength] = '\0';
}

static int32_t HotlistRd_PutChar(StructuredStream *target, int c)
{
    HotlistRd_Char((HTMLToHotList *)target, (unsigned char)c);
    return 1;
}

int32_t Hotlist_ReaderIgnoreText(StructuredStream *, const char *)
{
    return 1;
}

int32_t Hotlist_ReaderIgnoreBytes(StructuredStream *, const char *, int32_t)
{
    return 1;
}

// Leaves url empty when the tag has no href, which the end of the anchor later takes as a sign to
// add nothing. The buffer needs room for HOTLIST_URL_MAX characters and a terminator.
void Hotlist_ReaderHref(char *url, const uint8_t *present, const char *const *values)
{
    url[0] = '\0';
    if (present && values && present[HTML_A_HREF] && values[HTML_A_HREF]) {
        Str_Copy(url, values[HTML_A_HREF], HOTLIST_URL_MAX);
        Url_Simplify(url);
    }
}

// A reference stands for its text, so a written "&amp;" reads back as "&".
static void HotlistRd_PutEntity(StructuredStream *target, int32_t entity)
{
    HTMLToHotList *r = (HTMLToHotList *)target;
    if (entity < 0 || entity >= r->dtd->entityCount) return;
    for (const char *t = r->dtd->entityTexts[entity]; *t; t++)
        HotlistRd_Char(r, (unsigned char)*t);
}

static void HotlistRd_StartElement(StructuredStream *target, int32_t element,
                                   const uint8_t *present, const char *const *values,
                                   const char *const *, const char *const *, int32_t)
{
    HTMLToHotList *r = (HTMLToHotList *)target;
    switch (element) {
    case HTML_A:
        HotlistRd_Store(r);
        Hotlist_ReaderHref(r->url, present, values);
        r->textLength = 0;
        r->text[0] = '\0';
        r->inLink = 1;
        break;
    case HTML_H3:
        HotlistRd_Store(r);
        r->folderNameComplete = 0;
        r->textLength = 0;
        r->text[0] = '\0';
        r->inHeading = 1;
        break;
    case HTML_DL: {
        int entered = 0;
        // A list becomes a folder when a heading with text came before it. If the folder is
        // refused, for example because the name exists, the depth stays and the links inside go to
        // the current folder.
        if (r->folderNameComplete && r->textLength > 0 && r->depth < HOTLIST_MAX_DEPTH) {
            StrTab *folder = Hotlist_NewFolder(r->folders[r->depth], r->text);
            if (folder) {
                r->folders[++r->depth] = folder;
                entered = 1;
            }
            r->folderNameComplete = 0;
        } else {
            HotlistRd_Store(r);
        }
        // Records whether this list opened a folder, so that its end tag leaves one only in that
        // case. With a plain outer <dl> and a headed inner one, the flags are 0 and 1: the first
        // </dl> lowers the depth from 1 to 0 and the second leaves it at 0.
        if (r->dlOpen < HOTLIST_DL_TRACKED) r->dlEntered[r->dlOpen] = (uint8_t)entered;
        r->dlOpen++;
        break;
    }
    case HTML_DT: HotlistRd_Store(r); break;
    default: break;
    }
}

static void HotlistRd_EndElement(StructuredStream *target, int32_t element)
{
    HTMLToHotList *r = (HTMLToHotList *)target;
    switch (element) {
    case HTML_A: {
        if (!r->inLink) break;
        r->inLink = 0;
        char *url = Str_Strip(r->url);
        if (!*url) break; // an anchor without a link
        // Relative addresses are resolved against the address of the hotlist file. The result is a
        // separate allocation, copied back into the reader and then freed.
        char *resolved = Url_Parse(url, r->fileURL, URL_PART_ALL);
        if (resolved && *resolved) {
            Str_Copy(r->url, resolved, HOTLIST_URL_MAX);
            r->itemPending = 1;
        }
        Mem_Free(resolved);
        break;
    }
    case HTML_H3:
        if (r->textLength > 0) r->folderNameComplete = 1;
        r->inHeading = 0;
        break;
    case HTML_DL: {
        // The last link of a list is still pending here and must be stored before the depth drops,
        // or it would end up in the parent folder.
        HotlistRd_Store(r);
        int entered = 1;
        if (r->dlOpen > 0) {
            r->dlOpen--;
            if (r->dlOpen < HOTLIST_DL_TRACKED) entered = r->dlEntered[r->dlOpen];
        }
        if (entered && r->depth > 0) r->depth--;
        break;
    }
    default: break;
    }
}

// Stores a link still waiting when the input ends, then frees the reader itself. The tables it
// filled belong to the tree and stay. Aborting takes the same path, so what was read up to then is
// kept.
static void HotlistRd_Free(StructuredStream *target)
{
    HotlistRd_Store((HTMLToHotList *)target);
    Mem_Free(target);
}

static void HotlistRd_Abort(StructuredStream *target, int32_t)
{
    HotlistRd_Free(target);
}

static const StructuredClass kHotlistReaderClass = {
    "HTMLToHotList",       HotlistRd_Free,         HotlistRd_Abort,
    HotlistRd_PutChar,     Hotlist_ReaderIgnoreText, Hotlist_ReaderIgnoreBytes,
    HotlistRd_StartElement, HotlistRd_EndElement,  HotlistRd_PutEntity,
    nullptr,               nullptr,                nullptr,
};

const StructuredClass *Hotlist_ReaderClass(void)
{
    return &kHotlistReaderClass;
}

// The zeroed allocation provides the starting state: depth 0, no open lists, no pending link and
// empty text. The root is borrowed, not owned.
HTMLToHotList *Hotlist_NewReader(StrTab *root, const char *fileURL)
{
    if (!root) return nullptr;
    HTMLToHotList *r = (HTMLToHotList *)Mem_Calloc(1, sizeof *r);
    if (!r) return nullptr;
    r->cls = &kHotlistReaderClass;
    r->dtd = &HTML_Dtd;
    Str_Copy(r->fileURL, fileURL, HOTLIST_URL_MAX);
    r->folders[0] = root;
    return r;
}

// Takes over the reader: it is freed here if no parser can be made, so the caller must not free it
// again. A null reader gives a null stream, which lets the result of Hotlist_NewReader be passed
// without a check.
Stream *Hotlist_ParseInto(LoadContext *window, Request *request, void *reader)
{
    if (!reader) return nullptr;
    SGMLParser *parser = SGML_New(window, &HTML_Dtd, (StructuredStream *)reader, request);
    if (!parser) Mem_Free(reader);
    return (Stream *)parser;
}

Stream *Hotlist_NewStream(LoadContext *window, Request *request)
{
    const char *fileURL = request && request->url ? request->url->currentURL : nullptr;
    return Hotlist_ParseInto(window, request, Hotlist_NewReader(Hotlist_RootFolder(), fileURL));
}

// ---- Change hooks ----

static void (*g_HotlistChanged)(void);
static void (*g_HistoryChanged)(void);

// Replaces both hooks at once; passing null turns the matching notification off.
void Hotlist_SetChangeHooks(void (*hotlistChanged)(void), void (*historyChanged)(void))
{
    g_HotlistChanged = hotlistChanged;
    g_HistoryChanged = historyChanged;
}

void Hotlist_NotifyChanged(void)
{
    if (g_HotlistChanged) g_HotlistChanged();
}

void GHist_NotifyChanged(void)
{
    if (g_HistoryChanged) g_HistoryChanged();
}
