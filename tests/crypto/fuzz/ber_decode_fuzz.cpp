// The BER decoder, whole and through the stream reader, on any input.
#include "crypto/ber.h"
#include "crypto/crypterr.h"
#include "crypto/cryptstream.h"

#include "tests/crypto/ber_templates.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Runs one input through the BER decoder twice over: first as a flat buffer against several
// templates, then through a stream whose Read hands out small pieces. A flat walk that succeeds
// yet reports more bytes than it was given traps. The streamed walks have their results ignored
// and serve to put element boundaries in the middle of a piece. Both streamed walks share one
// Source, so its position must be set back between them.
struct Source {
    const uint8_t *data;
    size_t size, pos, step;
};

static int Read(unsigned char *buf, size_t *len, size_t max, void *ctx)
{
    Source *s = static_cast<Source *>(ctx);
    if (s->pos == s->size) return CRYPT_E_END_OF_STREAM;
    size_t n = s->size - s->pos;
    if (n > max) n = max;
    if (n > s->step) n = s->step;
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    *len = n;
    return 0;
}

static int Chunk(const BerElement *el, void *field)
{
    *static_cast<size_t *>(field) += el->contentsLength;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const BerEntry kAny[] = {{BER_ANY, nullptr, nullptr, 1}};
    static const BerEntry kChunked[] = {
        {0x30, nullptr, nullptr, 0},
        {BER_ANY | BER_CHUNKED, Chunk, nullptr, 1},
        {0x31 | BER_OF | BER_OPTIONAL, nullptr, nullptr, 0},
        {0x04, Chunk, nullptr, 1},
        {BER_END, nullptr, nullptr, 0},
    };
    size_t len;
    for (const BerEntry *t : {kTestCertTemplate, kTestCrlTemplate}) {
        TestWalkLog log;
        log.base = data;
        void *fields[TEST_CERT_FIELDS] = {nullptr, &log, &log, &log};
        if (Ber_Decode(&len, t, fields, data, size) == 0 && len > size) __builtin_trap();
    }
    TestRecValues rec;
    void *fields[TEST_REC_FIELDS];
    TestRecFields(&rec, fields);
    Ber_Decode(&len, kTestRecTemplate, fields, data, size);
    BerItem whole;
    void *any[2] = {nullptr, &whole};
    // A lone BER_ANY entry takes one whole element, so the item's length and the consumed length
    // must agree.
    if (Ber_Decode(&len, kAny, any, data, size) == 0 && (len > size || whole.length != len))
        __builtin_trap();
    Ber_SkipIndefinite(&len, data, size);

    size_t total = 0;
    void *chunked[2] = {nullptr, &total};
    // The step is 1 to 64, never 0, so Read always moves forward: a first byte of 65 gives 65 % 64
    // + 1 = 2. Empty input has no data[0] to read and takes 1.
    Source src = {data, size, 0, (size_t)(size ? data[0] % 64 + 1 : 1)};
    CryptStream s = {nullptr, nullptr, Read, nullptr, nullptr, &src, nullptr};
    CryptStreamBridge bridge = {&CryptStream_BridgeOps, &s};
    Ber_DecodeStream(&len, kChunked, chunked, &bridge);
    TestRecFields(&rec, fields);
    // Without this the second walk would start wherever the first one stopped reading.
    src.pos = 0;
    Ber_DecodeStream(&len, kTestRecTemplate, fields, &bridge);
    return 0;
}
