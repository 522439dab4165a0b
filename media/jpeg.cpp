// The resumable JPEG decoder over the JPEG library: error manager, the
// suspending network source and the memory source, output modes and the
// buffered-image display loop for progressive files.
#include <string.h>

#include "core/mem.h"
#include "media/jpeg_lib.h"

#include <jerror.h>

// Library errors come back here; jumping over C++ objects with destructors
// would skip them, so JPEG_Decode keeps its state in the decoder only.
void JPEG_ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    // The error manager is a member of JPEGLibState, so stepping back by its offset gives the
    // structure that holds the jump buffer.
    JPEGLibState *lib = (JPEGLibState *)((char *)cinfo->err - offsetof(JPEGLibState, err));
    // Control lands in the setjmp test of JPEG_Decode with the value 1, which abandons the
    // decoder. The library requires that an error exit does not return to it.
    longjmp(lib->jump, 1);
}

// The grays of the colour cube and of the fixed 16 colours, by level.
static const uint8_t s_CubeGrays[6] = {0, 43, 86, 129, 172, 215};
static const uint8_t s_Fixed16Grays[3] = {0, 7, 15};

// Sets the library's colour output for a mode and returns 0 if the mode is unknown or its colours
// are missing. It reads out_color_space, so that must be set first, and the library takes up these
// settings in jpeg_start_decompress, so the call belongs between the header and the start.
int JPEG_SetQuantize(j_decompress_ptr cinfo, int32_t mode)
{
    JPEGDecoder *d = (JPEGDecoder *)cinfo->client_data;
    int gray = cinfo->out_color_space == JCS_GRAYSCALE;
    switch (mode) {
    case JPEG_MODE_CUBE:
        cinfo->quantize_colors = TRUE;
        cinfo->two_pass_quantize = FALSE;
        cinfo->dither_mode = JDITHER_FS;
        // 216 colours make the one-pass quantiser build the display's cube
        // (levels 0, 51, ... 255; index r*36 + g*6 + b).
        cinfo->desired_number_of_colors = gray ? 6 : 216;
        return 1;
    case JPEG_MODE_FIXED16:
        cinfo->quantize_colors = TRUE;
        cinfo->two_pass_quantize = FALSE;
        cinfo->dither_mode = JDITHER_FS;
        // Gray files have a single component and get three gray levels instead of the 16-colour
        // map; JPEG_CopyRows turns levels 0 to 2 into colour indices.
        if (gray) {
            cinfo->desired_number_of_colors = 3;
            return 1;
        }
        if (!d || !d->colors16) return 0;
        cinfo->desired_number_of_colors = 16;
        // A colour map set before the start makes the library map to these colours instead of
        // choosing its own. The image pool keeps it alive until decompression ends.
        cinfo->colormap = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, 16, 3);
        // The library wants one array per component, while colors16 holds one triple per colour,
        // so the indices swap places.
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 16; i++) cinfo->colormap[c][i] = d->colors16[i][c];
        cinfo->actual_number_of_colors = 16;
        return 1;
    case JPEG_MODE_RGB:
        cinfo->quantize_colors = FALSE;
        return 1;
    default:
        return 0;
    }
}

int JPEG_AllocRows(uint8_t **rows, int32_t width, int32_t height, int32_t *stride, int32_t mode)
{
    *rows = nullptr;
    if (width <= 0 || height <= 0) return 0;
    // Rounds each line up to 4 bytes: a width of 5 gives 15 bytes in RGB mode, padded to 16, and 5
    // bytes in the index modes, padded to 8. The 64-bit arithmetic keeps large sizes from
    // overflowing before the limit is tested.
    int64_t line = ((int64_t)width * (mode == JPEG_MODE_RGB ? 3 : 1) + 3) & ~(int64_t)3;
    int64_t total = line * height;
    if (total > JPEG_MAX_ROW_BYTES) return 0;
    *rows = (uint8_t *)Mem_Calloc(1, (size_t)total);
    if (!*rows) return 0;
    *stride = (int32_t)line;
    return 1;
}

// Copies scanlines until the output pass is complete (1) or the library runs out of input (0). The
// position is kept in d->row and in the library, so a later call carries on at the next line.
int JPEG_CopyRows(j_decompress_ptr cinfo)
{
    JPEGDecoder *d = (JPEGDecoder *)cinfo->client_data;
    int gray = cinfo->out_color_space == JCS_GRAYSCALE;
    while (cinfo->output_scanline < cinfo->output_height) {
        // The scanlines array has 8 rows, so no more than 8 may be asked for; the library may
        // deliver fewer.
        JDIMENSION n = jpeg_read_scanlines(cinfo, (JSAMPARRAY)d->scanlines, 8);
        if (n == 0) return 0;
        for (JDIMENSION k = 0; k < n && d->row < d->height; k++) {
            const JSAMPLE *in = d->scanlines[k];
            uint8_t *out = d->rows + (size_t)(d->height - d->row - 1) * d->stride;
            int32_t w = d->width;
            if (d->mode == JPEG_MODE_RGB) {
                if (gray) {
                    for (int32_t x = 0; x < w; x++, out += 3) out[0] = out[1] = out[2] = in[x];
                } else {
                    // The library delivers red, green, blue; the rows hold blue first, so the
                    // outer two samples are swapped.
                    for (int32_t x = 0; x < w; x++, in += 3, out += 3) {
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                    }
                }
            } else if (gray) {
                // Gray samples are quantiser levels here, not brightness. In cube mode, level 2
                // becomes index 2*36 + 2*6 + 2 = 86, the cube entry with three equal parts.
                const uint8_t *table = d->mode == JPEG_MODE_CUBE ? s_CubeGrays : s_Fixed16Grays;
                int32_t levels = d->mode == JPEG_MODE_CUBE ? 6 : 3;
                for (int32_t x = 0; x < w; x++) out[x] = in[x] < levels ? table[in[x]] : 0;
            } else {
                memcpy(out, in, (size_t)w);
            }
            d->row++;
        }
        d->scanShown = d->outputScan;
        d->lastRow = d->row - 1;
    }
    return 1;
}

// Runs display passes over a multi-scan file and returns 1 after the pass that began with all
// input read, or 0 when it must wait for data. outputStep remembers which library call suspended,
// so the next call resumes there.
int JPEG_OutputPass(j_decompress_ptr cinfo)
{
    JPEGDecoder *d = (JPEGDecoder *)cinfo->client_data;
    for (;;) {
        int r;
        // Takes in all the data at hand first, so that a new pass shows the newest scan instead of
        // working through older ones.
        do {
            r = jpeg_consume_input(cinfo);
        } while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
        if (d->outputStep == 0) {
            // The scan and the final mark are chosen once per pass. If the start suspends,
            // starting stays set and the retry keeps the same choice, even if more scans have
            // arrived since.
            if (!d->starting) {
                d->finalPass = jpeg_input_complete(cinfo) ? 1 : 0;
                d->outputScan = cinfo->input_scan_number;
                d->row = d->column = 0;
                d->starting = 1;
            }
            if (!jpeg_start_output(cinfo, d->outputScan)) return 0;
            d->starting = 0;
            d->outputStep = 1;
        }
        if (d->outputStep == 1) {
            if (!JPEG_CopyRows(cinfo)) return 0;
            d->outputStep = 2;
        }
        if (d->outputStep == 2) {
            d->firstPass = 0;
            // This waits until the input moves past the scan just shown or ends, so the same scan
            // is not drawn over and over while data is slow.
            if (!jpeg_finish_output(cinfo)) return 0;
            d->outputStep = 0;
            // If the input became complete only during this pass, finalPass is still 0 and the
            // loop makes one more pass with the full data.
            if (d->finalPass) return 1;
        }
    }
}

// Sources.

static void JPEG_SourceNoOp(j_decompress_ptr) {}

static const JOCTET s_EndOfImage[2] = {0xFF, JPEG_EOI};

static JPEGNetSource *JPEG_SourceRecord(j_decompress_ptr cinfo)
{
    // The permanent pool keeps the record for the life of the decompression object. Its memory is
    // not cleared, which is why both sources zero a new record.
    if (!cinfo->src)
        cinfo->src = (jpeg_source_mgr *)(*cinfo->mem->alloc_small)(
            (j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(JPEGNetSource));
    return (JPEGNetSource *)cinfo->src;
}

// Past the end of the caller's data the library sees an end-of-image
// marker, so a truncated file ends as the library ends a short one.
static boolean JPEG_MemoryFill(j_decompress_ptr cinfo)
{
    cinfo->src->next_input_byte = s_EndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void JPEG_MemorySkip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *src = cinfo->src;
    if (count <= 0) return;
    // A skip past the end only empties the buffer; the next read then gets the end-of-image marker
    // from JPEG_MemoryFill.
    if ((size_t)count > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    } else {
        src->next_input_byte += count;
        src->bytes_in_buffer -= (size_t)count;
    }
}

void JPEG_MemorySource(j_decompress_ptr cinfo, const uint8_t *data, size_t length)
{
    JPEGNetSource *src = JPEG_SourceRecord(cinfo);
    memset(src, 0, sizeof *src);
    src->pub.init_source = JPEG_SourceNoOp;
    src->pub.fill_input_buffer = JPEG_MemoryFill;
    src->pub.skip_input_data = JPEG_MemorySkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JPEG_SourceNoOp;
    // The data is read in place, not copied, so it must stay valid until decoding ends.
    src->pub.next_input_byte = data;
    src->pub.bytes_in_buffer = length;
    src->end = 1;
}

void JPEG_NetSource(j_decompress_ptr cinfo, size_t size)
{
    // Must be tested before JPEG_SourceRecord, which fills in the pointer. A source that already
    // exists keeps its buffer and is only reset.
    int fresh = cinfo->src == nullptr;
    JPEGNetSource *src = JPEG_SourceRecord(cinfo);
    if (fresh) {
        memset(src, 0, sizeof *src);
        size_t want = size + 2048 < 4096 ? 4096 : size + 2048;
        // Ours, not the pool's: a marker segment longer than this makes it grow.
        src->buffer = (JOCTET *)Mem_Alloc(want);
        if (!src->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        src->size = want;
    }
    src->pub.init_source = JPEG_SourceNoOp;
    src->pub.fill_input_buffer = JPEG_NetSourceFill;
    src->pub.skip_input_data = JPEG_NetSourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JPEG_SourceNoOp;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 0;
    src->pendingSkip = 0;
    src->end = 0;
}

boolean JPEG_NetSourceFill(j_decompress_ptr cinfo)
{
    JPEGNetSource *src = (JPEGNetSource *)cinfo->src;
    // FALSE makes the library suspend and hand control back until JPEG_NetSourceAppend brings
    // more. Once the caller has no more data, a made-up end-of-image marker ends the file instead.
    if (!src->end) return FALSE;
    src->buffer[0] = s_EndOfImage[0];
    src->buffer[1] = s_EndOfImage[1];
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void JPEG_NetSourceSkip(j_decompress_ptr cinfo, long count)
{
    JPEGNetSource *src = (JPEGNetSource *)cinfo->src;
    if (count <= 0) return;
    if ((size_t)count > src->pub.bytes_in_buffer) {
        // The part of the skip that has not arrived yet is owed: skipping 10000 bytes with 3000 in
        // the buffer leaves 7000 for JPEG_NetSourceAppend to drop.
        src->pendingSkip += (size_t)count - src->pub.bytes_in_buffer;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 0;
    } else {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= (size_t)count;
    }
}

// Puts a block behind the bytes the library has not used yet. Returns 0 if there is no buffer, the
// limit would be passed or memory fails; JPEG_Decode then abandons the image.
int JPEG_NetSourceAppend(j_decompress_ptr cinfo, const uint8_t *data, size_t length, int end)
{
    JPEGNetSource *src = (JPEGNetSource *)cinfo->src;
    if (!src || !src->buffer) return 0;
    src->end = end;
    size_t unread = src->pub.bytes_in_buffer;
    const JOCTET *from = src->pub.next_input_byte;
    // An owed skip is paid from the unread bytes, then from the new block. With 5000 owed and
    // blocks of 4096, the first block is dropped whole and 904 bytes of the second, leaving 3192
    // to append.
    if (src->pendingSkip) {
        size_t take = src->pendingSkip < unread ? src->pendingSkip : unread;
        from += take;
        unread -= take;
        src->pendingSkip -= take;
        take = src->pendingSkip < length ? src->pendingSkip : length;
        data += take;
        length -= take;
        src->pendingSkip -= take;
        if (src->pendingSkip) {
            src->pub.next_input_byte = src->buffer;
            src->pub.bytes_in_buffer = 0;
            return 1;
        }
    }
    // A suspended library call starts again from the unread bytes, so they must be kept. They move
    // to the front, perhaps over themselves, hence memmove; the reallocation below relies on their
    // being there.
    if (unread && from != src->buffer) memmove(src->buffer, from, unread);
    if (unread + length > src->size) {
        // What the library must see at once (a marker segment it reads
        // whole, one MCU) may be longer than a block: grow, never drop.
        if (unread + length > JPEG_NET_BUFFER_MAX) return 0;
        size_t want = unread + length + 2048;
        if (want > JPEG_NET_BUFFER_MAX) want = JPEG_NET_BUFFER_MAX;
        JOCTET *grown = (JOCTET *)Mem_Realloc(src->buffer, want);
        if (!grown) return 0;
        src->buffer = grown;
        src->size = want;
    }
    if (length) memcpy(src->buffer + unread, data, length);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = unread + length;
    return 1;
}

// The library's objects go.
static void JPEG_Destroy(JPEGDecoder *d)
{
    JPEGLibState *lib = d->lib;
    if (!lib) return;
    if (lib->created) {
        JPEGNetSource *src = (JPEGNetSource *)lib->cinfo.src;
        // The network buffer is not in the library's pools, so it is freed separately, and before
        // the destroy call, which frees the source record pointing to it.
        if (src && !d->inMemory) {
            Mem_Free(src->buffer);
            src->buffer = nullptr;
        }
        jpeg_destroy_decompress(&lib->cinfo);
    }
    Mem_Free(lib);
    d->lib = nullptr;
    // The scanlines came from the image pool and went with the library object.
    d->scanlines = nullptr;
}

int32_t JPEG_Abandon(JPEGDecoder *d)
{
    JPEG_Destroy(d);
    if (!d->record) {
        Mem_Free(d->rows);
        d->rows = nullptr;
    }
    d->state = JPEG_STATE_FAILED;
    return JPEG_STATE_FAILED;
}

int32_t JPEG_Decode(const uint8_t *data, int32_t length, JPEGDecoder *d)
{
    // Both final states have given up the library object, so further calls must stop here.
    if (d->state == JPEG_STATE_FAILED || d->state == JPEG_STATE_DONE) return d->state;
    if (length < 0) length = 0;
    if (d->state == JPEG_STATE_START) {
        d->rows = nullptr;
        d->lib = (JPEGLibState *)Mem_Calloc(1, sizeof *d->lib);
        if (!d->lib) {
            d->lowMemory = 1;
            return JPEG_Abandon(d);
        }
        // The error manager has to be in place before the object is created, since creation itself
        // can raise an error.
        d->lib->cinfo.err = jpeg_std_error(&d->lib->err);
        d->lib->err.error_exit = JPEG_ErrorExit;
        d->state = JPEG_STATE_CREATE;
        if (length == 0 && !d->inMemory && !d->endOfData) return d->state;
    }
    JPEGLibState *lib = d->lib;
    j_decompress_ptr cinfo = &lib->cinfo;
    // Set again on each call, because a jump buffer is valid only while the function that filled
    // it is still running. The library calls that can fail all come after it.
    if (setjmp(lib->jump)) return JPEG_Abandon(d);

    if (d->state == JPEG_STATE_CREATE) {
        jpeg_create_decompress(cinfo);
        lib->created = 1;
        // JPEG_SetQuantize, JPEG_CopyRows and JPEG_OutputPass find the decoder through this
        // pointer.
        cinfo->client_data = d;
        if (d->inMemory)
            JPEG_MemorySource(cinfo, data, (size_t)length);
        else
            JPEG_NetSource(cinfo, JPEG_NET_REQUEST);
        d->state = JPEG_STATE_HEADER;
    }
    // Runs on each call, whatever the state, so that the step which suspended last time finds the
    // new bytes when it is tried again below.
    if (!d->inMemory && !JPEG_NetSourceAppend(cinfo, data, (size_t)length, d->endOfData))
        return JPEG_Abandon(d);

    if (d->state == JPEG_STATE_HEADER) {
        if (jpeg_read_header(cinfo, TRUE) == JPEG_SUSPENDED) return d->state;
        cinfo->dct_method = JDCT_IFAST;
        cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
        if (!JPEG_SetQuantize(cinfo, d->mode)) return JPEG_Abandon(d);
        // Has to be set before jpeg_start_decompress. It sends files with several scans through
        // JPEG_OutputPass and the others straight to JPEG_CopyRows.
        cinfo->buffered_image = jpeg_has_multiple_scans(cinfo);
        // Refused before the library sizes its buffers for it.
        int64_t line = ((int64_t)cinfo->image_width * (d->mode == JPEG_MODE_RGB ? 3 : 1) + 3) & ~3;
        if (cinfo->image_width == 0 || cinfo->image_height == 0 ||
            line * cinfo->image_height > JPEG_MAX_ROW_BYTES)
            return JPEG_Abandon(d);
        d->state = JPEG_STATE_START_DECOMPRESS;
    }
    if (d->state == JPEG_STATE_START_DECOMPRESS) {
        if (!jpeg_start_decompress(cinfo)) return d->state;
        d->width = (int32_t)cinfo->output_width;
        d->height = (int32_t)cinfo->output_height;
        d->state = JPEG_STATE_ALLOC;
    }
    if (d->state == JPEG_STATE_ALLOC) {
        // The size already passed the same limit at the header, so a failure here is put down to
        // memory.
        if (!JPEG_AllocRows(&d->rows, d->width, d->height, &d->stride, d->mode)) {
            d->lowMemory = 1;
            return JPEG_Abandon(d);
        }
        d->scanlines = (uint8_t **)(*cinfo->mem->alloc_sarray)(
            (j_common_ptr)cinfo, JPOOL_IMAGE,
            cinfo->output_width * (JDIMENSION)cinfo->output_components, 8);
        d->row = d->column = 0;
        d->scanShown = 0;
        d->lastRow = 0;
        d->firstPass = 1;
        d->outputStep = 0;
        d->outputScan = 1;
        d->state = JPEG_STATE_ROWS;
    }
    if (d->state == JPEG_STATE_ROWS) {
        int out = cinfo->buffered_image ? JPEG_OutputPass(cinfo) : JPEG_CopyRows(cinfo);
        if (!out) return d->state;
        // JPEG_CopyRows leaves lastRow one short of the rows copied; with all of them in place it
        // becomes the full height.
        d->lastRow = d->height;
        d->state = JPEG_STATE_FINISH;
    }
    if (d->state == JPEG_STATE_FINISH) {
        // May suspend until the end-of-image marker arrives. The rows are complete by then, and
        // the next call repeats just this step.
        if (!jpeg_finish_decompress(cinfo)) return d->state;
        JPEG_Destroy(d);
        d->state = JPEG_STATE_DONE;
    }
    return d->state;
}
