// Reads an AU or AIFF file as the player would and writes the converted
// samples: sound_decode_tool au|aiff FILE OUT. Prints "rate channels
// bytes-per-sample bytes"; exit 2 for a refused file, 3 for no memory.
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "media/soundfile.h"

int main(int argc, char **argv)
{
    if (argc != 4) return 1;
    FILE *in = fopen(argv[2], "rb");
    if (!in) return 1;
    SoundFile s = {};
    Sound_ResetFile(&s);
    int aiff = strcmp(argv[1], "aiff") == 0;
    s.kind = aiff ? SOUND_KIND_AIFF : SOUND_KIND_AU;
    int result = aiff ? Sound_ReadAIFF(&s, in) : Sound_ReadAU(&s, in);
    fclose(in);
    if (result != SOUND_READ_OK) return result == SOUND_READ_CORRUPT ? 2 : 3;
    FILE *out = fopen(argv[3], "wb");
    if (!out || fwrite(s.samples, 1, s.bytesLoaded, out) != s.bytesLoaded) return 1;
    fclose(out);
    printf("%u %u %d %u\n", s.rate, s.channels, s.bytesPerSample, s.bytesLoaded);
    Mem_Free(s.samples);
    return 0;
}
