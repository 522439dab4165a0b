// The sound readers' number formats and the player's position arithmetic.
// Whole files are compared with sox by sound_sox_diff.py.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "media/soundfile.h"

namespace {

// Rewinds after writing so that a reader starts at byte 0. The caller closes the file, and closing
// also deletes it.
FILE *FileOf(const void *data, size_t size)
{
    FILE *f = tmpfile();
    fwrite(data, 1, size, f);
    rewind(f);
    return f;
}

TEST(SoundNumbers, ExtendedToDouble)
{
    // The first two bytes hold the sign and a 15-bit exponent biased by 16383, the other eight the
    // mantissa with its leading 1 stored. 0x400E is 16398, so the exponent is 15 and the
    // mantissa's top 16 bits are read as they stand: 0xAC44 is 44100. With 0x400B the exponent is
    // 12, and 0xFA00, 64000, is divided by 8 to give 8000. In the case ending in 1, that bit is
    // worth 2^-63, too small for a double next to 1.0, so the expected value itself rounds to 1.0.
    struct {
        uint8_t bytes[10];
        double want;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, 8000.0},
        {{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, -2.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1.0 + ldexp(1.0, -63)},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (auto &c : cases) EXPECT_EQ(Sound_ExtendedToDouble(c.bytes), c.want);
    uint8_t inf[10] = {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(isinf(Sound_ExtendedToDouble(inf)));
    // -0.0 compares equal to 0.0, so only signbit can show that the sign survived.
    uint8_t negZero[10] = {0x80};
    EXPECT_TRUE(signbit(Sound_ExtendedToDouble(negZero)));
}

TEST(SoundNumbers, DoubleToExtendedRoundTrips)
{
    // A double's 53 significant bits fit in the 64-bit mantissa, so the trip is exact and plain
    // equality is right, even for 0.001, which has no exact binary form.
    for (double v : {44100.0, 8000.0, 11025.0, 1.0, -3.5, 0.001, 1e300, 0.0}) {
        uint8_t bytes[10];
        Sound_DoubleToExtended(v, bytes);
        EXPECT_EQ(Sound_ExtendedToDouble(bytes), v) << v;
    }
    uint8_t bytes[10];
    Sound_DoubleToExtended(44100.0, bytes);
    // The round trip would also pass if both directions shared one mistake, so the bytes
    // themselves are pinned here.
    const uint8_t want[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bytes, want, 10), 0);
    Sound_DoubleToExtended(HUGE_VAL, bytes);
    EXPECT_TRUE(isinf(Sound_ExtendedToDouble(bytes)));
}

TEST(SoundNumbers, BigEndianReadsAndTheEndOfFile)
{
    // Seven bytes: the first two reads take six, which leaves the next 32-bit read one real byte,
    // 0xDE, and three past the end.
    const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    FILE *f = FileOf(data, sizeof data);
    EXPECT_EQ(Sound_ReadBE32(f), 0x12345678u);
    EXPECT_EQ(Sound_ReadBE16(f), 0x9ABCu);
    // Past the end every byte counts as 0xFF.
    EXPECT_EQ(Sound_ReadBE32(f), 0xDEFFFFFFu);
    EXPECT_EQ(Sound_ReadBE16(f), 0xFFFFu);
    fclose(f);
}

TEST(SoundNumbers, SwapsAndMuLaw)
{
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second argument counts elements, not bytes: two longs, then four shorts, cover the same
    // eight bytes. The second swap works on the result of the first, so 4 3 2 1 becomes 3 4 1 2.
    Sound_SwapLongs(data, 2);
    const uint8_t longs[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(memcmp(data, longs, 8), 0);
    Sound_SwapShorts(data, 4);
    const uint8_t shorts[8] = {3, 4, 1, 2, 7, 8, 5, 6};
    EXPECT_EQ(memcmp(data, shorts, 8), 0);
    EXPECT_EQ(Sound_MuLawToLinear(0x00), -32124);
    EXPECT_EQ(Sound_MuLawToLinear(0x80), 32124);
    // Mu-law has two codes for zero, 0xFF and 0x7F. One step from the second, 0x7E, is the
    // smallest negative value, -8.
    EXPECT_EQ(Sound_MuLawToLinear(0xFF), 0);
    EXPECT_EQ(Sound_MuLawToLinear(0x7F), 0);
    EXPECT_EQ(Sound_MuLawToLinear(0x7E), -8);
}

// Leaves samples null: the position functions are tested on the counts alone, so a sound of 600 MB
// costs no memory.
SoundFile Sound(uint32_t bytes, int bytesPerSample, uint32_t channels, uint32_t rate)
{
    SoundFile s = {};
    s.bytesLoaded = bytes;
    s.bytesPerSample = bytesPerSample;
    s.channels = channels;
    s.rate = rate;
    return s;
}

TEST(SoundPositions, LengthInTenths)
{
    // 8000 bytes at 8000 bytes a second last one second, which is 10 tenths.
    SoundFile mono8 = Sound(8000, 1, 1, 8000);
    EXPECT_EQ(Sound_LengthTenths(&mono8), 10);
    // The same bytes as 16-bit stereo at a quarter of the rate.
    SoundFile stereo16 = Sound(8000, 2, 2, 2000);
    EXPECT_EQ(Sound_LengthTenths(&stereo16), 10);
    // Past 4 MB the 32-bit product of bytes and 10 would wrap.
    SoundFile big = Sound(600u * 1000 * 1000, 2, 2, 44100);
    EXPECT_EQ(Sound_LengthTenths(&big), 34013);
    // With no channels the bytes per second come to zero; the length must then be 0 and not a
    // division by zero.
    SoundFile none = Sound(100, 1, 0, 8000);
    EXPECT_EQ(Sound_LengthTenths(&none), 0);
}

TEST(SoundPositions, OffsetsAreAlignedAndInside)
{
    // The offset is bytes * position / length, rounded up to a multiple of both 4 and the frame
    // size, then held to the playable bytes. For 1003 bytes at the end, rounding up would give
    // 1004, so the result is 1000. In the last case the quotient is 299991179.8, which ends as
    // 299991180.
    struct {
        uint32_t bytes;
        int bps;
        uint32_t channels;
        int32_t position, length;
        uint32_t want;
    } cases[] = {
        {8000, 1, 1, 5, 10, 4000},
        {8010, 1, 1, 5, 10, 4008},      // 4005 rounded up to 4
        {1003, 1, 1, 10, 10, 1000},     // the end, kept inside the loaded bytes
        {4000, 1, 1, 0, 10, 0},
        {12000, 2, 3, 1, 10, 1200},     // 6-byte frames: multiples of 12
        {12000, 2, 3, 3, 10, 3600},
        {12006, 2, 3, 10, 10, 12000},
        // A sound of 600 MB: bytes times position passes 32 bits.
        {600u * 1000 * 1000, 2, 2, 17006, 34013, 299991180},
    };
    for (auto &c : cases) {
        SoundFile s = Sound(c.bytes, c.bps, c.channels, 8000);
        uint32_t offset = Sound_OffsetForPosition(&s, c.position, c.length);
        EXPECT_EQ(offset, c.want) << c.bytes << " " << c.position;
        EXPECT_LE(offset, Sound_PlayableBytes(&s));
        EXPECT_EQ(offset % 4, 0u);
    }
}

TEST(SoundPositions, TenthsPlayed)
{
    SoundFile s = Sound(600u * 1000 * 1000, 2, 2, 44100);
    // Half of 34013 is 17006.5, and the fraction is dropped.
    EXPECT_EQ(Sound_TenthsForBytes(&s, 300u * 1000 * 1000, 34013), 17006);
    EXPECT_EQ(Sound_TenthsForBytes(&s, 600u * 1000 * 1000, 34013), 34013);
}

// What the loaders keep: the count read, not the count claimed.
TEST(SoundLoad, BytesLoadedAreWhatWasRead)
{
    // Six big-endian words: the magic, data offset 24, size 0x1000, encoding 2 for 8-bit linear,
    // rate 0x1F40 and one channel. Only ten data bytes follow.
    uint8_t au[24 + 10] = {0x2E, 0x73, 0x6E, 0x64, 0, 0, 0, 24, 0, 0, 0x10, 0, 0, 0, 0, 2,
                           0, 0, 0x1F, 0x40, 0, 0, 0, 1};
    for (int i = 0; i < 10; i++) au[24 + i] = (uint8_t)(i * 20);
    FILE *f = FileOf(au, sizeof au);
    SoundFile s = {};
    Sound_ResetFile(&s);
    ASSERT_EQ(Sound_ReadAU(&s, f), SOUND_READ_OK);
    fclose(f);
    EXPECT_EQ(s.dataSize, 10u); // the header said 4096
    EXPECT_EQ(s.bytesLoaded, 10u);
    // AU holds signed 8-bit samples and the wave output takes unsigned ones, so the top bit is
    // flipped: 20 becomes 148.
    EXPECT_EQ(s.samples[1], 20 ^ 0x80);
    EXPECT_EQ(s.rate, 8000u);
    Mem_Free(s.samples);
}

TEST(SoundLoad, NoMemoryIsToldApart)
{
    // The header is valid and its four data bytes are all present, so the allocation is the one
    // thing left to fail.
    uint8_t au[24 + 4] = {0x2E, 0x73, 0x6E, 0x64, 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 3,
                          0, 0, 0x1F, 0x40, 0, 0, 0, 1};
    FILE *f = FileOf(au, sizeof au);
    SoundFile s = {};
    Sound_ResetFile(&s);
    Mem_FailAfter(0);
    int result = Sound_ReadAU(&s, f);
    // Turned off before the checks, so that a failing one can't leave later tests without memory.
    Mem_FailAfter(-1);
    fclose(f);
    EXPECT_EQ(result, SOUND_READ_NO_MEMORY);
    EXPECT_EQ(s.samples, nullptr);
}

} // namespace
