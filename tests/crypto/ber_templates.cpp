/*
 * Supplies the tables that the BER tests pass to the decoder and encoder. The certificate and CRL
 * templates run one logging handler on their elements, which turns a decode into a list of offsets
 * and lengths. The record template stores typed values instead, through slots that TestRecFields
 * connects to a TestRecValues, so that call has to come before the template is used.
 */
#include "tests/crypto/ber_templates.h"

static int Note(const BerElement *el, void *field)
{
    TestWalkLog *log = static_cast<TestWalkLog *>(field);
    // The header is whatever lies between start and contents: 4 bytes for 30 82 01 00. Offsets
    // count from base, which must be the start of the decoded buffer.
    size_t header = (size_t)(el->contents - el->start);
    log->elements.push_back({(size_t)(el->start - log->base), header, el->contentsLength});
    return 0;
}

enum : uint32_t { OPT = BER_OPTIONAL, OF = BER_OF };

// E logs through slot 1 and A through slot 2.
#define E(flags) {(flags), Note, nullptr, 1}
#define A(flags) {(flags), Note, nullptr, 2}
#define END {BER_END, nullptr, nullptr, 0}
#define ALGID E(0x30), E(0x06), A(BER_ANY | OPT), END
#define NAME E(0x30 | OF), E(0x31 | OF), E(0x30), E(0x06), A(BER_ANY), END

// The 0x02 beside the [0] entry is the member inside that tag; the next one is an element of its
// own.
const BerEntry kTestCertTemplate[] = {
    E(0x30),
        E(0x30),
            {0xa0 | OPT, Note, nullptr, TEST_CERT_VERSION}, E(0x02),
            E(0x02),
            ALGID,
            NAME,
            E(0x30), E(0x17), E(0x17), END,
            NAME,
            E(0x30), ALGID, E(0x03), END,
        END,
        ALGID,
        E(0x03),
    END,
};

const BerEntry kTestCrlTemplate[] = {
    E(0x30),
        E(0x30),
            E(0x02 | OPT),
            ALGID,
            NAME,
            E(0x17),
            E(0x17 | OPT),
            E(0x30 | OF | OPT), E(0x30), E(0x02), E(0x17), A(BER_ANY | OPT), END,
            E(0xa0 | OPT), A(BER_ANY),
        END,
        ALGID,
        E(0x03),
    END,
};

const unsigned char kTestRecDefaultVersion[5] = {0xa0, 0x03, 0x02, 0x01, 0x00};

// Runs once per segment and appends: aa and then bb cc give aa bb cc.
static int JoinSegment(const BerElement *el, void *field)
{
    std::vector<unsigned char> *data = static_cast<std::vector<unsigned char> *>(field);
    data->insert(data->end(), el->contents, el->contents + el->contentsLength);
    return 0;
}

// A value that fails to decode is not added, and its code goes back to the walk.
static int AddItem(const BerElement *el, void *field)
{
    BerItem item;
    int rc = BerH_DecodeUnsigned(el, &item);
    if (rc == 0) static_cast<std::vector<BerItem> *>(field)->push_back(item);
    return rc;
}

// Rec ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT 0, num INTEGER,
//   data OCTET STRING, flags BIT STRING, items SET OF INTEGER }
const BerEntry kTestRecTemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0xa0 | OPT, nullptr, nullptr, TEST_REC_VERSION},
    {0x02, BerH_DecodeU16, BerH_EncodeU16, TEST_REC_VERSION_VALUE},
    {0x02, BerH_DecodeUnsigned, BerH_EncodeUnsigned, TEST_REC_NUM},
    {0x24 | OF, nullptr, nullptr, 0},
    {0x04, JoinSegment, nullptr, TEST_REC_DATA},
    {0x03, BerH_DecodeBits, BerH_EncodeBits, TEST_REC_BITS},
    {0x31 | OF, nullptr, nullptr, 0},
    {0x02, AddItem, nullptr, TEST_REC_ITEMS},
    {BER_END, nullptr, nullptr, 0},
};


// Leaves data and items as they are. Their handlers append, so a record used twice would keep the
// earlier values.
void TestRecFields(TestRecValues *rec, void **fields)
{
    rec->version = 0;
    rec->num = {nullptr, 0};
    rec->bits = {nullptr, 0, 0};
    for (int i = 0; i < TEST_REC_FIELDS; i++) fields[i] = nullptr;
    fields[TEST_REC_VERSION_VALUE] = &rec->version;
    fields[TEST_REC_NUM] = &rec->num;
    fields[TEST_REC_DATA] = &rec->data;
    fields[TEST_REC_BITS] = &rec->bits;
    fields[TEST_REC_ITEMS] = &rec->items;
}
