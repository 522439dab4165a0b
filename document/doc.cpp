// What a formatted document answers of itself: its default character set,
// whether images still wait, and the copy printing lays out.
#include "document/doc.h"

#include <string.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "document/doctables.h"
#include "document/layout.h"
#include "media/image.h"

Atom Doc_CharsetAtom(void)
{
    return Atom_Intern(g_Prefs.defaultCharset[0] ? g_Prefs.defaultCharset : "iso-8859-1");
}

// Stops at the first image or image input whose record has either of the tested flag bits.
// Elements with no image record do not count as missing.
int Doc_HasMissingImages(const FormattedDoc *doc)
{
    if (!doc || !doc->elements.data) return 0;
    for (int32_t i = 0; i < doc->elements.count; i++) {
        const DocElement *e = &doc->elements.data[i];
        if ((e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT) && e->detail2.image &&
            (Image_GetFlags(e->detail2.image) & 0x204))
            return 1;
    }
    return 0;
}

// Makes a copy that owns its element array and tables but borrows the URL, title, text and style,
// so the source must outlive it. The record starts zeroed: fields not assigned below, such as the
// lines, background image and floating list, stay empty.
FormattedDoc *Doc_Clone(const FormattedDoc *doc)
{
    if (!doc) return nullptr;
    FormattedDoc *copy = (FormattedDoc *)Mem_Calloc(1, sizeof *copy);
    if (!copy) return nullptr;
    int32_t count = doc->elements.count;
    // Leaves a quarter spare: 1000 elements get room for 1250. An empty document still gets room
    // for one, so the allocation is never for zero elements.
    int32_t capacity = count + count / 4;
    if (capacity < 1) capacity = 1;
    copy->elements.data = (DocElement *)Mem_Calloc((size_t)capacity, sizeof(DocElement));
    if (!copy->elements.data) {
        Mem_Free(copy);
        return nullptr;
    }
    // A flat copy: image and map pointers inside the elements are shared, and no reference is
    // taken for them.
    if (count > 0) memcpy(copy->elements.data, doc->elements.data, (size_t)count * sizeof(DocElement));
    copy->elements.count = count;
    copy->elements.capacity = capacity;
    copy->elements.last = doc->elements.last;
    if (!DocTables_Copy(doc, copy)) {
        // Because the copy began zeroed, Doc_FreeClone can release it half built, including
        // whatever tables were already copied.
        Doc_FreeClone(copy);
        return nullptr;
    }
    // The copy's widths are measured again for the printer: no generation
    // of any layout may match them.
    for (int32_t i = 0; i < copy->tables.count; i++) {
        copy->tables.data[i].widestGeneration = LAYOUT_GENERATION_INVALID;
        copy->tables.data[i].narrowestGeneration = LAYOUT_GENERATION_INVALID;
    }
    copy->url = doc->url;
    copy->title = doc->title;
    TextPool_Copy(&doc->text, &copy->text);
    copy->scrollUnit = doc->scrollUnit;
    copy->style = doc->style;
    copy->complete = doc->complete;
    copy->visitedColor = doc->visitedColor;
    copy->activeColor = doc->activeColor;
    copy->linkColor = doc->linkColor;
    copy->textColor = doc->textColor;
    copy->flags = doc->flags;
    copy->backgroundColor = doc->backgroundColor;
    copy->charset = doc->charset;
    copy->fontSize = doc->fontSize;
    copy->resolution = doc->resolution;
    copy->firstShown = 0;
    // The copy starts with no valid lines, no hovered link and no selection, whatever the source
    // was showing.
    copy->lastValidLine = -1;
    copy->hoverElement = -1;
    copy->selStart.element = copy->selStart.offset = -1;
    copy->selEnd.element = copy->selEnd.offset = -1;
    return copy;
}

// Only for results of Doc_Clone: it frees what the copy owns and leaves the URL, title, text and
// image references to the source.
void Doc_FreeClone(FormattedDoc *clone)
{
    if (!clone) return;
    Mem_Free(clone->elements.data);
    Mem_Free(clone->lines);
    Mem_Free(clone->savedLine);
    DocTables_Free(clone);
    Mem_Free(clone);
}
