/*
 * Stores the elements of a document in one growing array and keeps them in reading order through
 * next and previous indexes. Appending and inserting both take a slot at the end of the array, so
 * array order and chain order part ways once a run has been split. Either step may move the array,
 * so an element pointer obtained earlier must be fetched again by index afterwards. Long text is
 * spread over linked runs, and the container stack is read to tell whether new content still needs
 * a table cell.
 */
#include "document/element.h"

#include <stddef.h>
#include <string.h>

#include "core/mem.h"
#include "document/intarray.h"

// Overwrites the data pointer without freeing it, so the storage must not own an array when this
// is called. A capacity below 1 is raised to 1.
int DocElements_Init(DocElements *elements, int32_t capacity)
{
    if (!elements) return -1;
    elements->count = 0;
    elements->capacity = 0;
    elements->last = -1;
    elements->data = nullptr;
    if (capacity < 1) capacity = 1;
    DocElement *data = (DocElement *)Mem_Calloc((size_t)capacity, sizeof(DocElement));
    if (!data) return -1;
    elements->data = data;
    elements->capacity = capacity;
    return 0;
}

void DocElements_Free(DocElements *elements)
{
    if (!elements) return;
    Mem_Free(elements->data);
    elements->data = nullptr;
    elements->count = 0;
    elements->capacity = 0;
    elements->last = -1;
}

DocElement *DocElements_At(const DocElements *elements, int32_t index)
{
    if (!elements || index < 0 || index >= elements->count) return nullptr;
    return &elements->data[index];
}

// Refuses a capacity that is no larger than the present one, which is how DocElements_Grow learns
// that growing by half gained nothing. The fields change only after the reallocation succeeded, so
// a failure leaves the storage as it was.
static int DocElements_Resize(DocElements *elements, int64_t capacity)
{
    if (capacity <= elements->capacity || capacity > INT32_MAX ||
        (uint64_t)capacity > SIZE_MAX / sizeof(DocElement))
        return -1;
    DocElement *data =
        (DocElement *)Mem_Realloc(elements->data, (size_t)capacity * sizeof(DocElement));
    if (!data) return -1;
    memset(data + elements->capacity, 0,
           (size_t)(capacity - elements->capacity) * sizeof(DocElement));
    elements->data = data;
    elements->capacity = (int32_t)capacity;
    return 0;
}

// 1024 slots become 1536. From 0 or 1 slots, half again rounds down to no gain (1 * 3 / 2 = 1), so
// the fixed step is taken and gives 100 or 101.
int DocElements_Grow(DocElements *elements)
{
    if (!elements) return -1;
    if (elements->data && elements->count < elements->capacity) return 0;
    if (!elements->data) elements->capacity = 0;
    if (DocElements_Resize(elements, (int64_t)elements->capacity * 3 / 2) == 0) return 0;
    return DocElements_Resize(elements, (int64_t)elements->capacity + DOC_ELEMENTS_FALLBACK_STEP);
}

int32_t DocElements_Append(DocElements *elements, int type)
{
    if (DocElements_Grow(elements) < 0) return -1;
    int32_t index = elements->count++;
    DocElement *element = &elements->data[index];
    memset(element, 0, sizeof(*element));
    // The new element follows the document's last one, which is not always
    // the builder's previous element: a split by the layout may have added
    // a copy after it. Linking both ways to the last keeps the chain whole.
    int32_t last = elements->last;
    if (last >= 0 && last < index) {
        elements->data[last].next = index;
        element->previous = last;
    } else {
        // The first element stores 0, not -1, so code walking backwards cannot use a negative
        // index as its end mark.
        element->previous = 0;
    }
    element->next = -1;
    element->type = (uint8_t)type;
    // Zero is a valid font cache index, so the zeroed field would pass for a font already chosen.
    if (type == DOC_EL_TEXT) element->detail2.font.fontIndex = -1;
    elements->last = index;
    return index;
}

int32_t DocElements_InsertCopy(DocElements *elements, int32_t index)
{
    if (!elements || index < 0 || index >= elements->count) return -1;
    // Growing comes before the pointers are taken, because it may move the array and leave them
    // dangling.
    if (DocElements_Grow(elements) < 0) return -1;
    int32_t copyIndex = elements->count++;
    DocElement *source = &elements->data[index];
    DocElement *copy = &elements->data[copyIndex];
    *copy = *source;
    copy->previous = index;
    copy->next = source->next;
    source->next = copyIndex;
    // The former follower must point back at the copy, or a backward walk would skip it.
    if (copy->next >= 0 && copy->next < elements->count) elements->data[copy->next].previous = copyIndex;
    if (elements->last == index) elements->last = copyIndex;
    return copyIndex;
}

static uint16_t DocElement_CutLength(uint32_t length)
{
    return length > DOC_LENGTH_MAX ? (uint16_t)DOC_LENGTH_MAX : (uint16_t)length;
}

void DocElement_SetText(DocElement *element, uint32_t offset, uint32_t length)
{
    if (!element) return;
    element->textOffset = offset;
    element->textLength = DocElement_CutLength(length);
}

void DocElement_SetLink(DocElement *element, uint32_t offset, uint32_t length)
{
    if (!element) return;
    element->linkOffset = offset;
    element->linkLength = DocElement_CutLength(length);
}

void DocElement_SetName(DocElement *element, uint32_t offset, uint32_t length)
{
    if (!element) return;
    element->nameOffset = offset;
    element->nameLength = DocElement_CutLength(length);
}

// With 65000 characters in the run and n = 1000, the run takes 535 and becomes full, and a
// continuation holds the other 465. The loop repeats for an n that fills several runs.
int32_t DocElements_ExtendRun(DocElements *elements, int32_t run, uint32_t n)
{
    DocElement *element = DocElements_At(elements, run);
    if (!element) return -1;
    for (;;) {
        uint32_t room = DOC_LENGTH_MAX - element->textLength;
        if (n <= room) {
            element->textLength = (uint16_t)(element->textLength + n);
            return run;
        }
        element->textLength = (uint16_t)DOC_LENGTH_MAX;
        n -= room;
        int32_t next = DocElements_InsertCopy(elements, run);
        if (next < 0) return -1;
        DocElement *tail = &elements->data[next];
        // The full run is read by index because the insertion may have moved the array. The tail's
        // text starts 65535 characters after that run's.
        tail->textOffset = elements->data[run].textOffset + DOC_LENGTH_MAX;
        tail->textLength = 0;
        tail->flags = (tail->flags | DOC_FLAG_CONTINUATION) & ~DOC_FLAG_NAMED;
        tail->nameOffset = 0;
        tail->nameLength = 0;
        run = next;
        element = tail;
    }
}

int DocElement_OpensCell(int type)
{
    switch (type) {
    case DOC_EL_IMAGE:
    case DOC_EL_RULE:
    case DOC_EL_ITEM_BODY:
    case DOC_EL_ITEM_END:
    case DOC_EL_IMAGE_INPUT:
    case DOC_EL_TABLE:
        return 1;
    default:
        return DocElement_IsFormControl(type);
    }
}

int32_t DocElements_CurrentContainer(const DocElements *elements, const IntArray *stack,
                                     int32_t *kind)
{
    if (kind) *kind = 0;
    if (!elements || IntArray_IsEmpty(stack)) return -1;
    int32_t top = IntArray_Top(stack);
    // Index 0 is refused as well, so the first element cannot act as a container.
    if (top <= 0 || top >= elements->count) return -1;
    if (kind) *kind = elements->data[top].type;
    return top;
}

int DocElements_NeedsCell(const DocElements *elements, const IntArray *stack)
{
    if (IntArray_IsEmpty(stack)) return 0;
    // Left unset here because DocElements_CurrentContainer writes 0 before any early return. An
    // unusable top therefore counts as not a cell and gives 1.
    int32_t kind;
    DocElements_CurrentContainer(elements, stack, &kind);
    return kind != DOC_EL_CELL;
}
