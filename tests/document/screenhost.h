// Hosts for laying pages out with the screen's real fonts but without a
// document window: the dump builder's host making documents for 96 dots
// per inch, and the program's layout host with the window services off.
#ifndef CORVEX_TESTS_DOCUMENT_SCREENHOST_H
#define CORVEX_TESTS_DOCUMENT_SCREENHOST_H

#include "docdump.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "ui/dochost.h"
#include "ui/winrec.h"

namespace screenhost {

inline FormattedDoc *NewScreenDoc(LoadContext *window, Request *request, Buf *source)
{
    FormattedDoc *doc = DocDump_NewDoc(Win_FromContext(window), request, source);
    if (doc) {
        doc->fontSize = FONT_BASE_DEFAULT;
        doc->charset = Doc_CharsetAtom();
        doc->resolution = 96;
    }
    return doc;
}

// Installs both hosts -> the layout host as installed, for a caller that
// changes more of it (then Layout_SetHost). The text pool's measuring
// slots are the caller's to choose.
inline LayoutHost Install(int32_t reformatHandling, void (*viewRect)(LoadContext *, DocRect *))
{
    DocDump_InstallHost(reformatHandling);
    DocBuilderHost builder = *DocBuilder_Host();
    builder.newDoc = NewScreenDoc;
    DocBuilder_SetHost(&builder);
    Layout_InstallWindowsHost();
    LayoutHost host = *Layout_Host();
    host.viewRect = viewRect;
    host.currentDoc = [](LoadContext *) { return DocDump_Log().current; };
    host.positionControls = nullptr;
    host.updateScrollBars = nullptr;
    host.invalidate = nullptr;
    Layout_SetHost(&host);
    return host;
}

} // namespace screenhost

#endif
