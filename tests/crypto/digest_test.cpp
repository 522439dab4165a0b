// Digest methods through their tables: the final's room check, reuse of a
// context without a new init, what a finished context holds, and the MAC
// checksum with nothing absorbed. The digests' values are checked against
// the RFC vectors and pycryptodome by cipher_diff.py.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "crypto/md2.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "tests/crypto/hex_text.h"

namespace {

// One digest method under test. A null abc means that no expected value is held, so the comparison
// with it is skipped.
struct Digest {
    const char *name;
    const DigestMethodTable *t;
    const char *abc;  // digest of "abc"
};

const Digest kDigests[] = {
    {"md5", &Md5_Methods, "900150983cd24fb0d6963f7d28e17f72"},
    {"md2", &Md2_Methods, "da853b0d3f88d99b30283a69e6ded6bb"},
    {"md2alt", &Md2Alt_Methods, nullptr},
};

// Digests one message without calling init: the context must be freshly initialised or have just
// finished another message.
std::string DigestOf(const DigestMethodTable *t, std::vector<unsigned char> &ctx, const std::string &msg)
{
    t->update(ctx.data(), reinterpret_cast<const unsigned char *>(msg.data()), (unsigned)msg.size(), nullptr);
    unsigned char out[16];
    unsigned int len = 0;
    EXPECT_EQ(0, t->final(ctx.data(), out, &len, sizeof out, nullptr));
    EXPECT_EQ(16u, len);
    return Hex(out, 16);
}

// A refused final must be repeatable, so the caller can read the needed length, find a bigger
// buffer and call again without absorbing the message anew.
TEST(Digest, FinalWithTooLittleRoomLeavesTheContextAsItWas)
{
    for (const Digest &d : kDigests) {
        SCOPED_TRACE(d.name);
        unsigned int size = 0;
        ASSERT_EQ(0, d.t->contextSize(&size, nullptr));
        std::vector<unsigned char> ctx(size);
        d.t->init(ctx.data(), nullptr, nullptr);
        d.t->update(ctx.data(), reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
        std::vector<unsigned char> before = ctx;
        unsigned char out[16];
        unsigned int len = 0;
        // 15 is one byte short of the 16-byte digest.
        EXPECT_EQ(METHOD_OUTPUT_ROOM, d.t->final(ctx.data(), out, &len, 15, nullptr));
        EXPECT_EQ(16u, len) << "the length is set before the room is tested";
        EXPECT_EQ(before, ctx);
        len = 0;
        EXPECT_EQ(0, d.t->final(ctx.data(), out, &len, 16, nullptr));
        if (d.abc) {
            EXPECT_EQ(d.abc, Hex(out, 16));
        }
    }
}

// Initialises reused once and fresh before every message, then expects equal digests. The lengths
// cover an empty message and exact multiples of 64 and 16 bytes, and "abc" comes back last to show
// that nothing of the others lingers.
TEST(Digest, ContextsServeOneMessageAfterAnotherWithoutInit)
{
    const std::string messages[] = {"abc", "", std::string(64, 'x'), std::string(16, 'y'), "abc"};
    for (const Digest &d : kDigests) {
        SCOPED_TRACE(d.name);
        unsigned int size = 0;
        d.t->contextSize(&size, nullptr);
        // Zero-filled, so that bytes which init may leave alone, such as padding, are equal when
        // whole contexts are compared.
        std::vector<unsigned char> reused(size), fresh(size), initial(size);
        d.t->init(reused.data(), nullptr, nullptr);
        // Takes no message; it is the reference for a context just after init.
        d.t->init(initial.data(), nullptr, nullptr);
        for (const std::string &m : messages) {
            d.t->init(fresh.data(), nullptr, nullptr);
            EXPECT_EQ(DigestOf(d.t, fresh, m), DigestOf(d.t, reused, m)) << m;
            // No message material stays behind after a final.
            EXPECT_EQ(initial, reused);
        }
        // An update of no bytes changes nothing.
        std::vector<unsigned char> copy = reused;
        // The pointer is valid but the length is 0, so the byte must not be read into the context.
        d.t->update(reused.data(), reinterpret_cast<const unsigned char *>("z"), 0, nullptr);
        EXPECT_EQ(copy, reused);
    }
}

TEST(Digest, Md2ContextIsZeroAfterFinal)
{
    // The 0x55 fill exposes any byte that neither init nor final clears.
    std::vector<unsigned char> ctx(sizeof(Md2Context), 0x55);
    Md2_Init(ctx.data(), nullptr, nullptr);
    DigestOf(&Md2_Methods, ctx, "secret message");
    EXPECT_EQ(std::vector<unsigned char>(sizeof(Md2Context), 0), ctx);
}

// Lengths 0 and 1 are refused when the context size is asked for. Accepted lengths need four bytes
// more than the checksum, so 16 gives 20 and 40 gives 44.
TEST(Digest, MacChecksumLengthsAndEmptyFinal)
{
    struct Case {
        uint32_t length;
        int status;
    } cases[] = {{0, METHOD_BAD_PARAMETERS}, {1, METHOD_BAD_PARAMETERS}, {2, 0}, {16, 0}, {40, 0}};
    for (const Case &c : cases) {
        MacChecksumParams p = {c.length};
        unsigned int size = 0;
        EXPECT_EQ(c.status, MacChecksum_Methods.contextSize(&size, &p)) << c.length;
        if (c.status) continue;
        EXPECT_EQ(c.length + 4, size);
        // Non-zero fill, here and in out, proves that the zeros expected below are written by the
        // methods and were not there before.
        std::vector<unsigned char> ctx(size, 0xEE);
        MacChecksum_Methods.init(ctx.data(), &p, nullptr);
        std::vector<unsigned char> out(c.length, 0xEE);
        unsigned int len = 0;
        // One byte too few: the needed length is reported, and the next call with enough room
        // succeeds on the same context.
        EXPECT_EQ(METHOD_OUTPUT_ROOM, MacChecksum_Methods.final(ctx.data(), out.data(), &len, c.length - 1, nullptr));
        EXPECT_EQ(c.length, len);
        EXPECT_EQ(0, MacChecksum_Methods.final(ctx.data(), out.data(), &len, c.length, nullptr));
        EXPECT_EQ(std::vector<unsigned char>(c.length, 0), out) << "nothing absorbed gives zeros";
        // The register starts again after a final.
        MacChecksum_Methods.update(ctx.data(), reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
        std::vector<unsigned char> first(c.length), second(c.length);
        MacChecksum_Methods.final(ctx.data(), first.data(), &len, c.length, nullptr);
        MacChecksum_Methods.update(ctx.data(), reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
        MacChecksum_Methods.final(ctx.data(), second.data(), &len, c.length, nullptr);
        // Both runs absorb "abc" with no init between them, so they agree only if each final puts
        // the register back to its start.
        EXPECT_EQ(first, second);
    }
}

} // namespace
