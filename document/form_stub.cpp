// Stand-in until the form controls exist: FORM marks its begin and end, and
// no field can be made (as when a control cannot be created), so fields
// are left out of the page.
#include "document/builder.h"

#include "core/str.h"
#include "document/element.h"
#include "document/textpool.h"
#include "ui/doc.h"

void Form_Begin(DocBuilder *b, const char *action, const char *method)
{
    int32_t index = DocBuilder_AddElement(b, DOC_EL_FORM_BEGIN);
    if (index < 0) return;
    uint32_t offset = (uint32_t)TextPool_Length(&b->doc->text);
    int32_t n = DocBuilder_AppendText(b->doc, action ? action : "", 0);
    DocElement *e = &b->doc->elements.data[index];
    DocElement_SetLink(e, offset, (uint32_t)(n > 0 ? n : 0));
    e->formMethod = (uint8_t)(method && Str_CaseCmp(method, "post") == 0 ? 2 : 1);
    b->currentForm = index;
    b->currentSelect = -1;
    b->inSelect = 0;
    b->collectMode = 0;
}

void Form_End(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_FORM_END);
}

void Form_AddInput(DocBuilder *, int, int, const char *, const char *, const char *,
                   const char *, const char *, const char *, const char *, const char *,
                   const char *)
{
}

void Form_BeginSelect(DocBuilder *, const char *, int, const char *) {}
void Form_AddOption(DocBuilder *, int, const char *) {}
void Form_EndSelect(DocBuilder *) {}
void Form_BeginTextArea(DocBuilder *, const char *, const char *, const char *, const char *,
                        const char *, const char *)
{
}

void Form_EndTextArea(DocBuilder *b)
{
    b->rawMode = 0;
}
