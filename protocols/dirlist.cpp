// Directory pages written as elements into an HTML structured stream.
#include "protocols/dirlist.h"

#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "document/htmlstream.h"
#include "document/sgml.h"

// Writes the shared parts of a directory page through the stream's class table: DirList_Header
// gives title, heading and parent link, then DirList_AddEntry gives one link per call. Both build
// the link target in escaped form and show the name in plain form. They do nothing on a null
// stream, and they leave the stream open for the caller to finish. Buffers made here are released
// before returning.
static void DirList_Start(StructuredStream *s, int32_t tag)
{
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    s->cls->startElement(s, tag, present, values, nullptr, nullptr, 0);
}

static void DirList_Put(StructuredStream *s, const char *text)
{
    s->cls->putString(s, text);
}

// A backslash separates only in local paths; in a URL it is part of a name. The result points into
// path, so the caller can cut there.
static char *DirList_LastSeparator(char *path, int local)
{
    char *last = nullptr;
    for (char *p = path; *p; p++)
        if (*p == '/' || (local && *p == '\\')) last = p;
    return last;
}

void DirList_Header(StructuredStream *s, const char *text, int local)
{
    if (!s) return;
    char *path;
    if (local) {
        size_t n = text ? strlen(text) : 0;
        path = (char *)Mem_Alloc(n + 1);
        if (path) memcpy(path, text ? text : "", n + 1);
    } else {
        path = Url_Parse(text, "", URL_PART_PATH | URL_PART_PUNCT);
    }
    if (!path) return;
    // The split comes before unescaping: in a URL an escaped slash belongs to the name and must
    // not divide it.
    char *sep = DirList_LastSeparator(path, local);
    if (!sep) {
        Mem_Free(path);
        return;
    }
    // The component as it stands in the URL (escaped) and as it is shown.
    size_t rawLength = strlen(sep + 1);
    char *raw = (char *)Mem_Alloc(rawLength + 1);
    char *name = (char *)Mem_Alloc(rawLength + 1);
    if (!raw || !name) {
        Mem_Free(raw);
        Mem_Free(name);
        Mem_Free(path);
        return;
    }
    memcpy(raw, sep + 1, rawLength + 1);
    memcpy(name, raw, rawLength + 1);
    if (!local) Url_Unescape(name);

    DirList_Start(s, HTML_TITLE);
    // An empty name means the path ends in a separator, as "c:\" does: it is titled as the top
    // level and gets no parent link.
    if (*name) {
        DirList_Put(s, name);
        DirList_Put(s, " directory");
    } else {
        DirList_Put(s, "Top Level Directory");
    }
    s->cls->endElement(s, HTML_TITLE);
    DirList_Start(s, HTML_H1);
    DirList_Put(s, *name ? name : "Top Level");
    s->cls->endElement(s, HTML_H1);

    // Cutting at sep makes the next search find the parent. For the local path "c:\docs\old" the
    // link is "old/.." and reads "Up to docs"; for "c:\docs" no separator is left after the cut,
    // so it reads "Up to /".
    if (*name) {
        *sep = '\0';
        // A local name is not in URL form yet.
        char *component = local ? Url_Escape(name, URL_ESCAPE_NAME, 0) : nullptr;
        const char *target = local ? component : raw;
        // Four more bytes hold "/.." and the terminator.
        size_t size = (target ? strlen(target) : 0) + 4;
        char *href = target ? (char *)Mem_Alloc(size) : nullptr;
        if (href) {
            // The link starts with the directory's own name because the page's URL has no final
            // slash, so a relative link replaces that last component.
            snprintf(href, size, "%s/..", target);
            char *up = DirList_LastSeparator(path, local);
            char *parent = up ? up + 1 : nullptr;
            if (parent && !local) Url_Unescape(parent);
            HTMLDoc_StartAnchor(s, "", href);
            DirList_Put(s, "Up to ");
            DirList_Put(s, parent ? parent : "/");
            s->cls->endElement(s, HTML_A);
        }
        Mem_Free(href);
        Mem_Free(component);
    }
    Mem_Free(raw);
    Mem_Free(name);
    Mem_Free(path);
}

void DirList_AddEntry(StructuredStream *s, const char *base, const char *name)
{
    if (!s) return;
    char *escaped = Url_Escape(name, URL_ESCAPE_NAME, 0);
    if (!escaped) return;
    const char *b = base ? base : "";
    size_t baseLength = strlen(b);
    // A base that ends with '/' (a root) gets no second one: "file:////x"
    // would name a network share.
    const char *joint = baseLength && b[baseLength - 1] == '/' ? "" : "/";
    // Two more bytes hold the joint and the terminator.
    size_t size = baseLength + strlen(escaped) + 2;
    char *href = (char *)Mem_Alloc(size);
    if (href) {
        snprintf(href, size, "%s%s%s", b, joint, escaped);
        HTMLDoc_StartAnchor(s, nullptr, href);
        DirList_Put(s, name ? name : "");
        s->cls->endElement(s, HTML_A);
    }
    Mem_Free(href);
    Mem_Free(escaped);
}
