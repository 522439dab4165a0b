// The JPEG decoder's side that speaks the library's own types: its error
// manager, its two source managers and the steps that call it. Only pure
// code includes this (the library's "boolean" is not the Windows one).
#ifndef CORVEX_MEDIA_JPEG_LIB_H
#define CORVEX_MEDIA_JPEG_LIB_H

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#include "media/jpeg.h"

struct JPEGLibState {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err; // JPEG_ErrorExit finds the jump buffer right behind it
    jmp_buf jump;
    int32_t created; // the decompression object exists
};

// The suspending source (and, with the caller's data in place of the
// buffer, the memory source).
struct JPEGNetSource {
    jpeg_source_mgr pub;
    JOCTET *buffer;
    size_t size;
    size_t pendingSkip;
    int32_t end;
};

// The error exit: the standard message output, then the jump back into
// JPEG_Decode. Never returns.
void JPEG_ErrorExit(j_common_ptr cinfo);
// Sets quantisation and colour mapping for the mode -> 1, or 0 for an
// unknown mode.
int JPEG_SetQuantize(j_decompress_ptr cinfo, int32_t mode);
// Copies scanlines of the current output pass into the rows -> 1 when the
// pass is out, 0 when the library suspended.
int JPEG_CopyRows(j_decompress_ptr cinfo);
// Buffered-image output passes -> 1 when the final pass is out, 0 when
// suspended.
int JPEG_OutputPass(j_decompress_ptr cinfo);

void JPEG_MemorySource(j_decompress_ptr cinfo, const uint8_t *data, size_t length);
void JPEG_NetSource(j_decompress_ptr cinfo, size_t size);
// Adds a block to the network source (pending skip first) -> 1, or 0 when
// there is no source or the buffer cannot grow to hold it.
int JPEG_NetSourceAppend(j_decompress_ptr cinfo, const uint8_t *data, size_t length, int end);
boolean JPEG_NetSourceFill(j_decompress_ptr cinfo);
void JPEG_NetSourceSkip(j_decompress_ptr cinfo, long count);

#endif
