// Growable byte buffer. The contents are bytes, not
// NUL-terminated. A new buffer's first block is zeroed; grown space is not.
#ifndef CORVEX_CORE_BUF_H
#define CORVEX_CORE_BUF_H

#include <stdint.h>

enum {
    BUF_STEP = 8192,     // first size and growth step in bytes
    BUF_LARGE = 65536    // from this size appends grow the buffer by a quarter
};

struct Buf {
    char *data;      // heap block
    uint32_t length; // bytes held
    uint32_t size;   // block size in bytes
};

Buf *Buf_New(void);
int Buf_Init(Buf *buf);
void Buf_Free(Buf *buf);
int Buf_Release(Buf *buf);
void Buf_Clear(Buf *buf);
char *Buf_Data(const Buf *buf);
uint32_t Buf_Length(const Buf *buf);
int Buf_Grow(Buf *buf);
int Buf_AppendChar(Buf *buf, int byte);
int Buf_Append(Buf *buf, const void *bytes, uint32_t count);
int Buf_AppendFormEncoded(Buf *buf, const void *bytes, uint32_t count);
char Buf_HexDigit(int value);

#endif
