// Templates of the BER tests: an X.509 v1 certificate and CRL described
// element by element, and a small record with a defaulted version, a
// string in constructed form, a BIT STRING and a SET OF.
#ifndef CORVEX_TESTS_CRYPTO_BER_TEMPLATES_H
#define CORVEX_TESTS_CRYPTO_BER_TEMPLATES_H

#include "crypto/ber.h"

#include <stdint.h>

#include <vector>

struct TestWalkEntry {
    size_t offset, header, length;
};
// Every element that a walk template reaches, in the order handlers ran.
struct TestWalkLog {
    const unsigned char *base;
    std::vector<TestWalkEntry> elements;
};

// The certificate's version [0] has a field of its own, for its default.
enum { TEST_CERT_VERSION = 3, TEST_CERT_FIELDS };
extern const BerEntry kTestCertTemplate[];
extern const BerEntry kTestCrlTemplate[];

enum {
    TEST_REC_VERSION = 1,
    TEST_REC_VERSION_VALUE,
    TEST_REC_NUM,
    TEST_REC_DATA,
    TEST_REC_BITS,
    TEST_REC_ITEMS,
    TEST_REC_FIELDS,
};
struct TestRecValues {
    uint16_t version;
    BerItem num;
    std::vector<unsigned char> data; // the segments joined
    BerBits bits;
    std::vector<BerItem> items;
};
extern const BerEntry kTestRecTemplate[];
// [0] EXPLICIT INTEGER 0, the default of both versions.
extern const unsigned char kTestRecDefaultVersion[5];
void TestRecFields(TestRecValues *rec, void **fields);

#endif
