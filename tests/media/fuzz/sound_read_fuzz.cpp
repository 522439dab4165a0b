// The AU and AIFF readers on any bytes: they must refuse or load without
// reading or writing outside their buffers, and what they load must fit the
// buffer and the player's arithmetic.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/mem.h"
#include "media/soundfile.h"

static void Check(const SoundFile &s, int result)
{
    if (result != SOUND_READ_OK) return;
    if (!s.samples || s.bytesLoaded > s.bufferSize) abort();
    if (s.channels == 0 || s.rate == 0) abort();
    int32_t length = Sound_LengthTenths(&s);
    if (length < 0) abort();
    for (int32_t p = 0; p <= length && p < 4096; p += 1 + length / 7) {
        uint32_t offset = Sound_OffsetForPosition(&s, p, length);
        if (offset > Sound_PlayableBytes(&s) || offset % 4) abort();
        if (Sound_BlockAlign(&s) && offset % Sound_BlockAlign(&s)) abort();
        if (Sound_TenthsForBytes(&s, s.bytesLoaded - offset, length) > length) abort();
    }
    // Touch every loaded byte so that the sanitizer sees reads past the end.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < s.bytesLoaded; i++) sum = (uint8_t)(sum + s.samples[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int kind = SOUND_KIND_AU; kind <= SOUND_KIND_AIFF; kind++) {
        FILE *file = fmemopen((void *)data, size, "rb");
        if (!file) return 0;
        SoundFile s = {};
        Sound_ResetFile(&s);
        s.kind = kind;
        int result = kind == SOUND_KIND_AU ? Sound_ReadAU(&s, file) : Sound_ReadAIFF(&s, file);
        Check(s, result);
        Mem_Free(s.samples);
        fclose(file);
    }
    return 0;
}
