// What the layout files share among themselves.
#ifndef CORVEX_DOCUMENT_LAYOUT_INTERNAL_H
#define CORVEX_DOCUMENT_LAYOUT_INTERNAL_H

#include <stdint.h>

#include "document/doc.h"
#include "document/element.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"

// The sheet a document is laid out with: its own (a printing copy's is
// scaled) or the default one.
inline const StyleSheet *Layout_Sheet(const FormattedDoc *doc)
{
    return doc && doc->style ? doc->style : Style_Get();
}

inline int32_t Layout_Resolution(const FormattedDoc *doc)
{
    const StyleSheet *sheet = Layout_Sheet(doc);
    return sheet && sheet->resolution > 0 ? sheet->resolution : 72;
}

// value * resolution / 72 in integer arithmetic (rules and tables).
inline int32_t Layout_ScaleInt(int32_t value, int32_t resolution)
{
    if (resolution == 72) return value;
    return (int32_t)((int64_t)value * resolution / 72);
}

// value * (resolution / 72) in single precision, truncated (images,
// borders, form controls).
inline int32_t Layout_ScaleFloat(int32_t value, int32_t resolution)
{
    if (resolution == 72) return value;
    return (int32_t)((float)value * ((float)resolution / 72.0f));
}

inline DocElement *Layout_At(const FormattedDoc *doc, int32_t index)
{
    return DocElements_At(&doc->elements, index);
}

inline int Layout_IsImage(int type)
{
    return type == DOC_EL_IMAGE || type == DOC_EL_IMAGE_INPUT;
}

// Measures a stretch of pool text in the font (selecting it into the
// state's device context) -> width, height through the pointers.
void Layout_Measure(FormattedDoc *doc, const FontRecord *font, LineState *state, uint32_t offset,
                    int32_t length, int32_t *width, int32_t *height);

// Image and image input sizes with the frame: the displayed size plus twice
// the scaled border.
void Layout_FramedImageSize(FormattedDoc *doc, LineState *state, DocElement *image,
                            int32_t *width, int32_t *height);

#endif
