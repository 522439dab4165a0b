// Growable byte buffer.
#include "core/buf.h"

#include "core/mem.h"

#include <string.h>

// Collects bytes in one heap block, tracking the bytes held separately from the block's size.
// Appends write at length and ask for growth only once length has reached size. Growth may move
// the block, so a pointer from Buf_Data holds only until the next append. A failed append returns
// -1 and keeps the bytes already stored.
Buf *Buf_New(void)
{
    Buf *buf = (Buf *)Mem_Calloc(1, sizeof(Buf));
    if (!buf) return NULL;
    if (Buf_Init(buf) < 0) {
        Mem_Free(buf);
        return NULL;
    }
    return buf;
}

// Overwrites the fields without freeing an earlier block, so a buffer already in use must go
// through Buf_Release first.
int Buf_Init(Buf *buf)
{
    if (!buf) return -1;
    buf->data = (char *)Mem_Calloc(BUF_STEP, 1);
    buf->length = 0;
    buf->size = buf->data ? BUF_STEP : 0;
    return buf->data ? 0 : -1;
}

void Buf_Free(Buf *buf)
{
    if (!buf) return;
    Buf_Release(buf);
    Mem_Free(buf);
}

int Buf_Release(Buf *buf)
{
    if (!buf) return -1;
    Mem_Free(buf->data);
    buf->data = NULL;
    buf->length = 0;
    buf->size = 0;
    return 0;
}

void Buf_Clear(Buf *buf)
{
    if (!buf) return;
    buf->length = 0;
    // Wipes the whole block, not just the used part, and keeps its present size for reuse.
    if (buf->data) memset(buf->data, 0, buf->size);
}

char *Buf_Data(const Buf *buf)
{
    return buf ? buf->data : NULL;
}

uint32_t Buf_Length(const Buf *buf)
{
    return buf ? buf->length : 0;
}

int Buf_Grow(Buf *buf)
{
    if (!buf) return -1;
    // Past this point the 32-bit sum would wrap to a small size while length stayed large.
    if (buf->size > UINT32_MAX - BUF_STEP) return -1;
    uint32_t size = buf->size + BUF_STEP;
    char *data = (char *)Mem_Realloc(buf->data, size);
    // The old block is still held by buf here, so a failed growth loses nothing.
    if (!data) return -1;
    buf->data = data;
    buf->size = size;
    return 0;
}

// A big buffer grows by a quarter of its size (whole steps): fixed steps
// would copy a page's source once per 8192 bytes, the square of its size.
static int Buf_GrowForAppend(Buf *buf)
{
    if (buf->size < BUF_LARGE) return Buf_Grow(buf);
    // At 81920 bytes a quarter is 20480, rounded down to 16384, which gives 98304. From BUF_LARGE
    // on this is at least two steps, never 0.
    uint32_t more = buf->size / 4 / BUF_STEP * BUF_STEP;
    if (buf->size > UINT32_MAX - more) return Buf_Grow(buf);
    char *data = (char *)Mem_Realloc(buf->data, buf->size + more);
    if (!data) return Buf_Grow(buf);
    buf->data = data;
    buf->size += more;
    return 0;
}

int Buf_AppendChar(Buf *buf, int byte)
{
    if (!buf) return -1;
    if (buf->length >= buf->size && Buf_GrowForAppend(buf) < 0) return -1;
    buf->data[buf->length++] = (char)byte;
    return 0;
}

int Buf_Append(Buf *buf, const void *bytes, uint32_t count)
{
    if (!buf) return -1;
    if (count && !bytes) return -1;
    const char *p = (const char *)bytes;
    // In runs up to the end of the block; a growth that fails keeps what
    // was appended before it.
    while (count > 0) {
        if (buf->length >= buf->size && Buf_GrowForAppend(buf) < 0) return -1;
        // With 8190 of 8192 bytes held, appending 5 copies 2, grows the block to 16384, then
        // copies 3.
        uint32_t room = buf->size - buf->length;
        uint32_t n = count < room ? count : room;
        memcpy(buf->data + buf->length, p, n);
        buf->length += n;
        p += n;
        count -= n;
    }
    return 0;
}

char Buf_HexDigit(int value)
{
    if (value >= 0 && value <= 9) return (char)('0' + value);
    if (value >= 10 && value <= 15) return (char)('A' + value - 10);
    return '0';
}

// Bytes that form encoding passes unchanged: * - . 0-9 @ A-Z _ a-z.
static bool Buf_FormSafe(unsigned c)
{
    if (c >= '0' && c <= '9') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    return c == '*' || c == '-' || c == '.' || c == '_' || c == '@';
}

int Buf_AppendFormEncoded(Buf *buf, const void *bytes, uint32_t count)
{
    if (!buf) return -1;
    if (count && !bytes) return -1;
    // Read as unsigned so that bytes above 127 stay positive and the shift below yields 0 to 15.
    const unsigned char *p = (const unsigned char *)bytes;
    for (uint32_t i = 0; i < count; i++) {
        unsigned c = p[i];
        if (c == ' ') {
            if (Buf_AppendChar(buf, '+') < 0) return -1;
        } else if (Buf_FormSafe(c)) {
            if (Buf_AppendChar(buf, (int)c) < 0) return -1;
        } else {
            // Byte 233 becomes "%E9": the high half is 14, the low half 9. A failure between these
            // calls leaves a partial escape in the buffer.
            if (Buf_AppendChar(buf, '%') < 0) return -1;
            if (Buf_AppendChar(buf, Buf_HexDigit((int)(c >> 4))) < 0) return -1;
            if (Buf_AppendChar(buf, Buf_HexDigit((int)(c & 15))) < 0) return -1;
        }
    }
    return 0;
}
