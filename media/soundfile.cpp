// AU and AIFF files to wave-output samples.
#include "media/soundfile.h"

#include <math.h>
#include <string.h>

#include "core/mem.h"

namespace {

// 64-bit file positions, so that a header's size can be checked against
// files past 2 GB.
int64_t Tell64(FILE *file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return (int64_t)ftello(file);
#endif
}

int Seek64(FILE *file, int64_t offset, int origin)
{
#ifdef _WIN32
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, (off_t)offset, origin);
#endif
}

// Moves on by count bytes -> 1 when the file held them.
int Skip(FILE *file, int64_t count)
{
    // Stdio lets a seek run past the end of a file, so the count is checked against what is left
    // before moving. A move of zero bytes passes even at the end.
    if (count < 0 || count > Sound_FileRemaining(file)) return 0;
    return Seek64(file, count, SEEK_CUR) == 0;
}

int ReadId(FILE *file, char id[4])
{
    return fread(id, 1, 4, file) == 4;
}

uint32_t Swap32(uint32_t v)
{
    // The four bytes trade places end for end: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int LittleEndianMachine(void)
{
    // On a little-endian machine the lowest byte of the number 1 is stored first, so the first
    // byte in memory is 1 there and 0 on a big-endian one.
    uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

// A buffer of the size, at least one byte (an empty sound still has one).
int Allocate(SoundFile *sound, int64_t size)
{
    // The limit also keeps the cast to 32 bits below exact. An old samples pointer is overwritten
    // here, not freed, so a SoundFile that is used again goes through Sound_ResetFile first.
    if (size < 0 || size > SOUND_MAX_BUFFER) return 0;
    sound->samples = (uint8_t *)Mem_Alloc(size ? (size_t)size : 1);
    if (!sound->samples) return 0;
    sound->bufferSize = (uint32_t)size;
    sound->bytesLoaded = 0;
    return 1;
}

// Rates and channel counts that the wave format can say and that the
// length can be divided by.
int FormatUsable(const SoundFile *sound)
{
    // Needs bytesPerSample, so the readers call it only after they have set that. The product is
    // the wave format's 16-bit block size and is taken in 64 bits so that a huge channel count
    // cannot wrap: 16-bit samples pass with 32767 channels (65534) and fail with 32768 (65536).
    if (sound->channels == 0 || sound->rate == 0) return 0;
    return (uint64_t)sound->channels * (uint32_t)sound->bytesPerSample <= 0xFFFF;
}

} // namespace

void Sound_ResetFile(SoundFile *sound)
{
    sound->format = SOUND_FORMAT_LINEAR;
    sound->swap = 0;
    // The old buffer goes to Mem_Free, so samples must have been initialised before the first
    // reset. Rate, channels, bytesPerSample and kind keep their old values.
    Mem_Free(sound->samples);
    sound->samples = nullptr;
    sound->bufferSize = 0;
    sound->dataSize = 0xFFFFFFFFu;
    sound->bytesLoaded = 0;
}

uint32_t Sound_ReadBE32(FILE *file)
{
    uint32_t v = 0;
    // No error is returned for a short file. EOF masks to 0xFF, so a chunk size read past the end
    // is 0xFFFFFFFF, which Skip then refuses.
    for (int i = 0; i < 4; i++) v = (v << 8) | ((uint32_t)getc(file) & 0xFF);
    return v;
}

uint16_t Sound_ReadBE16(FILE *file)
{
    // Two statements, because C++ does not fix the order of two getc calls inside one expression
    // and the bytes could change places.
    uint32_t hi = (uint32_t)getc(file) & 0xFF;
    uint32_t lo = (uint32_t)getc(file) & 0xFF;
    return (uint16_t)((hi << 8) | lo);
}

double Sound_ReadExtended(FILE *file)
{
    uint8_t bytes[SOUND_EXTENDED_SIZE];
    for (int i = 0; i < SOUND_EXTENDED_SIZE; i++) bytes[i] = (uint8_t)getc(file);
    return Sound_ExtendedToDouble(bytes);
}

double Sound_ExtendedToDouble(const uint8_t bytes[SOUND_EXTENDED_SIZE])
{
    // A sign bit, 15 bits of exponent biased by 16383, then a 64-bit mantissa whose top bit is the
    // integer part. For 40 0E AC 44 and six zero bytes the exponent is 16398 - 16383 = 15, and
    // 0xAC440000 scaled by 2^(15 - 31) gives 44100.
    int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = ((uint32_t)bytes[2] << 24) | ((uint32_t)bytes[3] << 16) |
                    ((uint32_t)bytes[4] << 8) | bytes[5];
    uint32_t low = ((uint32_t)bytes[6] << 24) | ((uint32_t)bytes[7] << 16) |
                   ((uint32_t)bytes[8] << 8) | bytes[9];
    double value;
    // The largest exponent stands for infinity and for NaN; both come out as infinity, which the
    // AIFF reader's rate check turns down.
    if (exponent == 0 && high == 0 && low == 0) value = 0.0;
    else if (exponent == 0x7FFF) value = HUGE_VAL;
    else {
        exponent -= 16383;
        // The top bit of high weighs 2^exponent, hence the 31; low lies 32 bits further down,
        // hence the 63.
        value = ldexp((double)high, exponent - 31) + ldexp((double)low, exponent - 63);
    }
    return (bytes[0] & 0x80) ? -value : value;
}

void Sound_DoubleToExtended(double value, uint8_t bytes[SOUND_EXTENDED_SIZE])
{
    int sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    int exponent;
    uint32_t high, low;
    if (value == 0) {
        exponent = 0;
        high = low = 0;
    } else {
        int e;
        double fraction = frexp(value, &e);
        // The value of e is unspecified after frexp of an infinity or a NaN, so both are tested by
        // themselves. Both are written as infinity.
        if (e > 16384 || isinf(value) || isnan(value)) {
            exponent = sign | 0x7FFF;
            high = low = 0;
        } else {
            // The fraction from frexp lies in [0.5, 1), while the format's mantissa starts at 1,
            // so the exponent is one less than e: e - 1 + 16383. For 44100, e is 16 and the field
            // is 16398, or 0x400E.
            exponent = e + 16382;
            if (exponent < 0) { // denormal
                fraction = ldexp(fraction, exponent);
                exponent = 0;
            }
            exponent |= sign;
            // The mantissa is cut into two 32-bit halves: the whole part after the first scaling
            // is high, and what remains below 1 is scaled again for low.
            fraction = ldexp(fraction, 32);
            double whole = floor(fraction);
            high = (uint32_t)whole;
            fraction = ldexp(fraction - whole, 32);
            low = (uint32_t)floor(fraction);
        }
    }
    bytes[0] = (uint8_t)(exponent >> 8);
    bytes[1] = (uint8_t)exponent;
    for (int i = 0; i < 4; i++) {
        bytes[2 + i] = (uint8_t)(high >> (24 - 8 * i));
        bytes[6 + i] = (uint8_t)(low >> (24 - 8 * i));
    }
}

void Sound_SwapLongs(void *data, uint32_t count)
{
    // Working on bytes leaves data free of any alignment and gives the same result on every
    // machine. The count is in 4-byte items, not bytes.
    uint8_t *p = (uint8_t *)data;
    for (uint32_t i = 0; i < count; i++, p += 4) {
        uint8_t a = p[0], b = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = b;
        p[3] = a;
    }
}

void Sound_SwapShorts(void *data, uint32_t count)
{
    uint8_t *p = (uint8_t *)data;
    for (uint32_t i = 0; i < count; i++, p += 2) {
        uint8_t a = p[0];
        p[0] = p[1];
        p[1] = a;
    }
}

int16_t Sound_MuLawToLinear(uint8_t byte)
{
    // The byte is stored inverted. After that come a sign bit, three bits of shift and four bits
    // of step, with a bias of 0x84 added before the shift and removed after it. For 0x00, u is
    // 0xFF: (120 + 132) << 7 is 32256, less 132 is 32124, and the sign makes it -32124. 0xFF gives
    // 0.
    int u = ~byte & 0xFF;
    int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
    return (int16_t)((u & 0x80) ? -magnitude : magnitude);
}

int64_t Sound_FileRemaining(FILE *file)
{
    // The position is put back before returning, so this can be called in the middle of a read. A
    // failure looks like an empty rest, which makes Skip refuse any move and cuts data sizes to
    // nothing.
    int64_t here = Tell64(file);
    if (here < 0 || Seek64(file, 0, SEEK_END) != 0) return 0;
    int64_t end = Tell64(file);
    if (Seek64(file, here, SEEK_SET) != 0 || end < here) return 0;
    return end - here;
}

int Sound_ReadAUHeader(SoundFile *sound, FILE *file)
{
    uint8_t header[SOUND_AU_HEADER_SIZE];
    if (fread(header, 1, sizeof header, file) != sizeof header) return 0;
    static const uint8_t big1[4] = {0x2E, 0x73, 0x6E, 0x64}, big2[4] = {0x2E, 0x73, 0x64, 0x00};
    static const uint8_t little1[4] = {0x64, 0x6E, 0x73, 0x2E}, little2[4] = {0x00, 0x64, 0x73, 0x2E};
    // The order of the magic bytes tells the byte order of the other header words. Sound_ReadAU
    // later uses the same flag for 16-bit samples.
    if (!memcmp(header, big1, 4) || !memcmp(header, big2, 4)) sound->swap = 1;
    else if (!memcmp(header, little1, 4) || !memcmp(header, little2, 4)) sound->swap = 0;
    else return 0;
    uint32_t words[6];
    for (int i = 0; i < 6; i++) {
        const uint8_t *p = header + 4 * i;
        uint32_t little = p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                          ((uint32_t)p[3] << 24);
        // Shifts build each word as little-endian whatever the machine, so swapping depends on the
        // file alone. Word 0 is left as read.
        words[i] = (i > 0 && sound->swap) ? Swap32(little) : little;
    }
    sound->magic = words[0];
    sound->encoding = words[3];
    sound->rate = words[4];
    sound->channels = words[5];
    switch (sound->encoding) {
    case 1:
        sound->format = SOUND_FORMAT_MULAW;
        sound->bytesPerSample = 1;
        break;
    case 2:
        sound->format = SOUND_FORMAT_LINEAR;
        sound->bytesPerSample = 1;
        break;
    case 3:
        sound->format = SOUND_FORMAT_LINEAR;
        sound->bytesPerSample = 2;
        break;
    default:
        return 0;
    }
    // Comes after the switch, which sets the bytesPerSample that it reads.
    if (!FormatUsable(sound)) return 0;
    // The offset counts from the start of the file and 24 bytes are already read, so 32 leaves 8
    // to skip. A smaller offset than the header would wrap in the subtraction.
    if (words[1] < SOUND_AU_HEADER_SIZE) return 0;
    sound->dataOffset = words[1] - SOUND_AU_HEADER_SIZE;
    if (!Skip(file, sound->dataOffset)) return 0;
    // The header's size is a claim; what the file holds is the limit.
    int64_t remaining = Sound_FileRemaining(file);
    int64_t size = words[2];
    // A size of 0 or 0xFFFFFFFF means the data runs to the end of the file. A header that claims
    // 1000000 bytes with 600 left gives 600.
    if (words[2] == 0 || words[2] == 0xFFFFFFFFu || size > remaining) size = remaining;
    if (size > 0xFFFFFFFF) size = 0xFFFFFFFF;
    sound->dataSize = (uint32_t)size;
    return 1;
}

int Sound_AllocSamples(SoundFile *sound)
{
    // Doubling in 64 bits cannot wrap; Allocate then refuses data of 0x40000000 bytes or more in
    // the doubled cases. The buffer may exceed what is read into it, so bytesLoaded, not
    // bufferSize, tells how much sound there is.
    int64_t size = sound->dataSize;
    if (sound->format == SOUND_FORMAT_MULAW || sound->bytesPerSample == 2) size *= 2;
    return Allocate(sound, size);
}

int Sound_ReadAIFFHeader(SoundFile *sound, FILE *file)
{
    // AIFF samples are big-endian and the output is little-endian, so the machine decides here,
    // not the file.
    sound->swap = LittleEndianMachine();
    char id[4];
    if (!ReadId(file, id) || memcmp(id, "FORM", 4) != 0) return SOUND_READ_CORRUPT;
    Sound_ReadBE32(file);
    if (!ReadId(file, id) || memcmp(id, "AIFF", 4) != 0) return SOUND_READ_CORRUPT;
    // These stay zero when the sound data chunk comes before any common chunk, and the check on
    // bits below then rejects the file.
    uint32_t channels = 0, frames = 0, bits = 0;
    double rate = 0;
    for (;;) {
        if (!ReadId(file, id)) return SOUND_READ_CORRUPT;
        if (!memcmp(id, "SSND", 4)) break;
        uint32_t size = Sound_ReadBE32(file);
        // Chunks are padded to an even length, so one of 25 bytes takes 26. In 64 bits the largest
        // size does not wrap to 0.
        int64_t rest = (int64_t)size + (size & 1);
        if (!memcmp(id, "COMM", 4)) {
            // The four fields read below take 2 + 4 + 2 + 10 = 18 bytes.
            if (size < 18) return SOUND_READ_CORRUPT;
            channels = Sound_ReadBE16(file);
            frames = Sound_ReadBE32(file);
            bits = Sound_ReadBE16(file);
            rate = Sound_ReadExtended(file);
            rest -= 18; // a longer common chunk keeps its tail to itself
        }
        if (!Skip(file, rest)) return SOUND_READ_CORRUPT;
    }
    uint32_t chunkSize = Sound_ReadBE32(file);
    uint32_t offset = Sound_ReadBE32(file);
    uint32_t blockSize = Sound_ReadBE32(file);
    // The number readers give no error, so the end-of-file flag is what shows that one of these
    // words was cut short.
    if (feof(file) || blockSize != 0) return SOUND_READ_CORRUPT;
    // The chunk size counts the offset and block size words, 8 bytes. It is compared with 8 first
    // because the subtraction would wrap below that.
    if (chunkSize < 8 || offset > chunkSize - 8) return SOUND_READ_CORRUPT;
    if (!Skip(file, offset)) return SOUND_READ_CORRUPT;
    if (bits == 8) sound->bytesPerSample = 1;
    else if (bits == 16) sound->bytesPerSample = 2;
    else return SOUND_READ_CORRUPT;
    // Truncated toward zero; no rate at all, an infinite one or one past
    // 32 bits cannot be played.
    if (!(rate >= 1.0 && rate < 4294967296.0)) return SOUND_READ_CORRUPT;
    sound->rate = (uint32_t)rate;
    sound->channels = channels;
    if (!FormatUsable(sound)) return SOUND_READ_CORRUPT;
    sound->format = SOUND_FORMAT_LINEAR;
    sound->dataSize = 0;
    // The frames the common chunk claims, but no more than the sound data
    // chunk and the file hold.
    int64_t size = (int64_t)frames * channels * sound->bytesPerSample;
    int64_t held = (int64_t)chunkSize - 8 - offset;
    // With 1000 frames of 16-bit stereo the claim is 4000 bytes; a chunk size of 3008 with offset
    // 0 holds 3000, so 3000 are read.
    if (size > held) size = held;
    int64_t remaining = Sound_FileRemaining(file);
    if (size > remaining) size = remaining;
    if (!Allocate(sound, size)) return SOUND_READ_NO_MEMORY;
    return SOUND_READ_OK;
}

int Sound_ReadAU(SoundFile *sound, FILE *file)
{
    if (!Sound_ReadAUHeader(sound, file)) return SOUND_READ_CORRUPT;
    if (!Sound_AllocSamples(sound)) return SOUND_READ_NO_MEMORY;
    uint8_t *out = sound->samples;
    if (sound->format == SOUND_FORMAT_MULAW) {
        uint32_t n = 0;
        int c;
        // Mu-law is reduced to 8 bits as it is read, one byte out for each byte in. The flipped
        // top bit turns signed into unsigned: 0 becomes 128, 32124 / 256 = 125 becomes 253, and
        // -125 becomes 3.
        while (n < sound->dataSize && (c = getc(file)) != EOF)
            out[n++] = (uint8_t)((Sound_MuLawToLinear((uint8_t)c) / 256) ^ 0x80);
        sound->bytesLoaded = n;
    } else if (sound->bytesPerSample == 1) {
        uint32_t n = (uint32_t)fread(out, 1, sound->dataSize, file);
        // Signed to unsigned 8-bit samples: -128 becomes 0 and silence becomes 128.
        for (uint32_t i = 0; i < n; i++) out[i] ^= 0x80;
        sound->bytesLoaded = n;
    } else {
        // Whole samples of the data, never what follows it.
        uint32_t n = (uint32_t)fread(out, 1, sound->dataSize & ~1u, file) & ~1u;
        if (sound->swap) Sound_SwapShorts(out, n / 2);
        sound->bytesLoaded = n;
    }
    return SOUND_READ_OK;
}

int Sound_ReadAIFF(SoundFile *sound, FILE *file)
{
    int result = Sound_ReadAIFFHeader(sound, file);
    if (result != SOUND_READ_OK) return result;
    uint8_t *out = sound->samples;
    // The header reader has already cut bufferSize to what the chunk and the file hold, so it
    // serves as the read length. A short read is still a success with a smaller bytesLoaded.
    uint32_t n = (uint32_t)fread(out, 1, sound->bufferSize, file);
    if (sound->bytesPerSample == 2) {
        n &= ~1u;
        if (sound->swap) Sound_SwapShorts(out, n / 2);
    } else {
        for (uint32_t i = 0; i < n; i++) out[i] ^= 0x80;
    }
    sound->bytesLoaded = n;
    return SOUND_READ_OK;
}

uint32_t Sound_BlockAlign(const SoundFile *sound)
{
    return (uint32_t)sound->bytesPerSample * sound->channels;
}

uint32_t Sound_PlayableBytes(const SoundFile *sound)
{
    // Ten bytes of 4-byte frames give 8. A zero block would divide by zero.
    uint32_t block = Sound_BlockAlign(sound);
    return block ? sound->bytesLoaded - sound->bytesLoaded % block : 0;
}

int32_t Sound_LengthTenths(const SoundFile *sound)
{
    uint32_t block = Sound_BlockAlign(sound);
    if (!block || !sound->rate) return 0;
    // Multiplied first, in 64 bits, to keep the tenths: 88200 bytes of 16-bit mono at 44100 are
    // 882000 / 2 / 44100 = 10. Less than a tenth of a second gives 0, which SoundPlayer_Play does
    // not play.
    return (int32_t)((uint64_t)sound->bytesLoaded * 10 / block / sound->rate);
}

uint32_t Sound_OffsetForPosition(const SoundFile *sound, int32_t position, int32_t length)
{
    uint32_t playable = Sound_PlayableBytes(sound);
    if (length <= 0 || position <= 0) return 0;
    uint64_t offset = (uint64_t)sound->bytesLoaded * (uint64_t)position / (uint64_t)length;
    // A multiple of 4 that is also whole frames (frames of 3, 5, 6... bytes).
    uint64_t block = Sound_BlockAlign(sound);
    // Finds the least common multiple of 4 and the frame size: frames of 6 bytes go 4, 8, 12. With
    // that step an offset of 100 is rounded up to 108.
    uint64_t step = 4;
    while (block && step % block) step += 4;
    offset = (offset + step - 1) / step * step;
    // Rounding up, or a position past the length, can overshoot; the last whole step is used
    // instead. With 1206 playable bytes and a step of 12 that is 1200.
    if (offset > playable) offset = playable - playable % step;
    return (uint32_t)offset;
}

int32_t Sound_TenthsForBytes(const SoundFile *sound, uint32_t bytes, int32_t length)
{
    if (!sound->bytesLoaded || length <= 0) return 0;
    // The share of the loaded bytes taken as a share of the length: 300 of 1200 bytes in a sound
    // of 60 tenths is 15. More bytes than were loaded give more than the length, so the caller
    // limits the result.
    return (int32_t)((uint64_t)length * bytes / sound->bytesLoaded);
}
