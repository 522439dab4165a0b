// AU and AIFF sound files read into the samples the wave output plays
// (8-bit unsigned or 16-bit signed little-endian), and the arithmetic of the
// player's positions. No Windows headers: the readers work on stdio files.
#ifndef CORVEX_MEDIA_SOUNDFILE_H
#define CORVEX_MEDIA_SOUNDFILE_H

#include <stdint.h>
#include <stdio.h>

enum {
    SOUND_KIND_AU = 1,
    SOUND_KIND_AIFF = 2,
    SOUND_FORMAT_LINEAR = 2,
    SOUND_FORMAT_MULAW = 3,
    SOUND_AU_HEADER_SIZE = 24,
    SOUND_EXTENDED_SIZE = 10
};

// Results of the readers.
enum {
    SOUND_READ_OK = 1,
    SOUND_READ_CORRUPT = 0,    // not a sound of ours, or a header that lies
    SOUND_READ_NO_MEMORY = -1  // no sample buffer
};

// A sample buffer is never larger than this, so that every size fits the
// 32-bit words of the wave header.
#define SOUND_MAX_BUFFER ((int64_t)0x7FFFFFFF)

// What the readers learn about one sound and the converted samples.
struct SoundFile {
    int32_t format;         // SOUND_FORMAT_*
    int32_t bytesPerSample; // 1 or 2
    int32_t swap;           // AU: big-endian header; AIFF: little-endian machine
    uint32_t bufferSize;    // bytes allocated for the samples
    uint8_t *samples;       // Mem_Alloc; the caller frees it
    uint32_t magic;         // AU: the first header word as read
    uint32_t dataOffset;    // AU: the data offset less the header
    uint32_t dataSize;      // AU: data bytes, never more than the file holds
    uint32_t encoding;      // AU encoding
    uint32_t rate;          // samples per second
    uint32_t channels;
    uint32_t bytesLoaded;   // bytes of converted samples in the buffer
    int32_t kind;           // SOUND_KIND_*
};

// The fields a load starts from (linear, no swap, no buffer, unknown size).
void Sound_ResetFile(SoundFile *sound);

// Big-endian numbers; a byte past the end of the file counts as 0xFF.
uint32_t Sound_ReadBE32(FILE *file);
uint16_t Sound_ReadBE16(FILE *file);
// The next 10 bytes as an 80-bit extended number.
double Sound_ReadExtended(FILE *file);
double Sound_ExtendedToDouble(const uint8_t bytes[SOUND_EXTENDED_SIZE]);
void Sound_DoubleToExtended(double value, uint8_t bytes[SOUND_EXTENDED_SIZE]);
void Sound_SwapLongs(void *data, uint32_t count);
void Sound_SwapShorts(void *data, uint32_t count);
// The G.711 decoding of one mu-law byte (+-32124 at the extremes).
int16_t Sound_MuLawToLinear(uint8_t byte);

// Bytes from the file's position to its end (0 when it cannot be told).
int64_t Sound_FileRemaining(FILE *file);

// The AU header from the start of the file, leaving the file at the data.
// 1, or 0 for a file that is not an AU sound we play.
int Sound_ReadAUHeader(SoundFile *sound, FILE *file);
// The sample buffer for the AU data -> 1, or 0 when memory fails.
int Sound_AllocSamples(SoundFile *sound);
// The AIFF header up to the sample data, with the sample buffer allocated
// -> SOUND_READ_*.
int Sound_ReadAIFFHeader(SoundFile *sound, FILE *file);
// Whole files: header, buffer and converted samples -> SOUND_READ_*. The
// kind is set by the caller.
int Sound_ReadAU(SoundFile *sound, FILE *file);
int Sound_ReadAIFF(SoundFile *sound, FILE *file);

// The player's arithmetic. A frame is bytes per sample times channels.
uint32_t Sound_BlockAlign(const SoundFile *sound);
// The playable bytes: whole frames of what was loaded.
uint32_t Sound_PlayableBytes(const SoundFile *sound);
// Length in tenths of a second.
int32_t Sound_LengthTenths(const SoundFile *sound);
// The byte offset at which playing from the position (tenths) starts:
// rounded up to a multiple of 4 and to whole frames, never past the
// playable bytes.
uint32_t Sound_OffsetForPosition(const SoundFile *sound, int32_t position, int32_t length);
// Tenths played after the given bytes of output.
int32_t Sound_TenthsForBytes(const SoundFile *sound, uint32_t bytes, int32_t length);

#endif
