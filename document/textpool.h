// The text pool: one growable store for all the text of a document,
// addressed by offset. Text in it is not terminated; every reference is an
// (offset, length) pair, and offsets stay valid when the store grows.
//
// Layout, painting, selection and the builder reach the text only through
// the pool's operation table, one table shared by every pool. The pure
// slots are always there; drawing and measuring need the Windows device
// code, which fills them in at start-up (TextPool_SetDeviceOps).
#ifndef CORVEX_DOCUMENT_TEXTPOOL_H
#define CORVEX_DOCUMENT_TEXTPOOL_H

#include <stdint.h>

struct FontRecord;
struct LineState;
struct TextPool;
// The Windows handle and records, declared the way windows.h declares them.
struct HDC__;
struct tagRECT;
struct tagSIZE;

enum { TEXTPOOL_INITIAL = 8192 }; // first size and fallback growth unit

struct TextOps {
    // 1. length of a terminated string
    int32_t (*strLen)(const char *text);
    // 2. draws the run with ExtTextOutA in the font the caller selected (the
    //    record is not used) -> 0
    int32_t (*draw)(TextPool *pool, const FontRecord *font, uint32_t offset, int32_t length,
                    HDC__ *dc, int32_t x, int32_t y, const tagRECT *clip, uint32_t options);
    // 3. copies at most count characters out, like strncpy (no terminator
    //    when the text is longer) -> 0
    int32_t (*copyOut)(const TextPool *pool, char *dest, uint32_t offset, int32_t count);
    // 4. appends text (length 0 or less: its string length) -> bytes
    //    appended, 0 when memory fails
    int32_t (*append)(TextPool *pool, const char *text, int32_t length);
    // 5. selects the record's font into the line state's device context,
    //    takes the font's external leading as the line's gap while that is
    //    unset, measures the run -> 0
    int32_t (*measureFont)(TextPool *pool, const FontRecord *font, LineState *line,
                           uint32_t offset, int32_t length, tagSIZE *size);
    // 6. width of a run on the line state's device context (the record is
    //    not consulted)
    int32_t (*width)(TextPool *pool, const FontRecord *font, LineState *line, uint32_t offset,
                     int32_t length);
    // 7. 1 when the character at offset is a blank, else 0
    int32_t (*isBlank)(const TextPool *pool, uint32_t offset);
    // 8. strncmp of the string against count characters of pool text
    int32_t (*compare)(const TextPool *pool, const char *text, uint32_t offset, int32_t count);
};

struct TextPool {
    char *data;         // heap
    int32_t capacity;   // bytes allocated
    int32_t used;       // bytes filled: where the next text goes
    const TextOps *ops;
};

// Zeroed 8192-byte store, nothing used, the shared table installed -> 0, or
// -1 when the store cannot be allocated.
int TextPool_Init(TextPool *pool);
// Frees the store; data, capacity and used become zero.
void TextPool_Free(TextPool *pool);
// The copy shares the source's store (printing copies never free it).
void TextPool_Copy(const TextPool *source, TextPool *copy);
// Address of the pool text at offset.
char *TextPool_Ptr(const TextPool *pool, uint32_t offset);
// Bytes used.
int32_t TextPool_Length(const TextPool *pool);
// Appends at most length characters of pool text and a terminator to the
// terminated string dest -> dest.
char *TextPool_AppendToString(char *dest, const TextPool *pool, uint32_t offset, int32_t length);
// Nonzero when n more bytes leave used strictly below capacity.
int TextPool_HasRoom(const TextPool *pool, int32_t n);
// Room for n more bytes: half again the capacity, or exactly used + n when
// that is more; failing that, used plus the smallest multiple of 8192 above
// n -> 0, or -1 with the old store kept. New bytes are zero.
int TextPool_Grow(TextPool *pool, int32_t n);

// The pure slots of the table.
int32_t TextPool_StrLen(const char *text);
int32_t TextPool_CopyOut(const TextPool *pool, char *dest, uint32_t offset, int32_t count);
int32_t TextPool_Append(TextPool *pool, const char *text, int32_t length);
int32_t TextPool_IsBlank(const TextPool *pool, uint32_t offset);
int32_t TextPool_Compare(const TextPool *pool, const char *text, uint32_t offset, int32_t count);

// Slot 2, from the Windows part; start-up installs it with
// TextPool_SetDeviceOps.
int32_t TextPool_Draw(TextPool *pool, const FontRecord *font, uint32_t offset, int32_t length,
                      HDC__ *dc, int32_t x, int32_t y, const tagRECT *clip, uint32_t options);
// Slots 5 and 6, from the Windows part: they measure on the line state's
// device context.
int32_t TextPool_MeasureFont(TextPool *pool, const FontRecord *font, LineState *line,
                             uint32_t offset, int32_t length, tagSIZE *size);
int32_t TextPool_Width(TextPool *pool, const FontRecord *font, LineState *line, uint32_t offset,
                       int32_t length);
// The context that the layout measures on while it holds it (none when it
// gives it back): nothing else selects fonts into it meanwhile, so
// measuring need not select the same font again.
void TextPool_MeasuringContext(HDC__ *dc);

// The shared table.
const TextOps *TextPool_Ops(void);
// Fills the device slots of the shared table (slots 2, 5 and 6); every pool
// sees them at once.
void TextPool_SetDeviceOps(int32_t (*draw)(TextPool *, const FontRecord *, uint32_t, int32_t,
                                           HDC__ *, int32_t, int32_t, const tagRECT *, uint32_t),
                           int32_t (*measureFont)(TextPool *, const FontRecord *, LineState *,
                                                  uint32_t, int32_t, tagSIZE *),
                           int32_t (*width)(TextPool *, const FontRecord *, LineState *,
                                            uint32_t, int32_t));

#endif
