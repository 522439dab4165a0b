// The item and object lists, the co set, the in-memory certificate
// database and the you set's bookkeeping. Chains over real certificates
// are checked by chain_diff.
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/coset.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/objlist.h"
#include "crypto/youset.h"
#include "tests/crypto/crypt_testalloc.h"
#include "tests/crypto/hex_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

// Feeds hand-built DER names to the containers and the in-memory database, and checks the codes,
// the order and the ownership of what comes back. Tlv and Name make the inputs; the CertDb fixture
// gives each of its tests a fresh database, and its Select turns the result of a selection method
// into strings. Certificates in the database tests are short marker strings such as "first",
// enough to tell which entry was returned. Apart from the read-only variant's test, a
// CryptQuarantine outlives the objects and is asked at the end for leaked and unwiped memory.
typedef std::vector<unsigned char> Bytes;

// Lengths below 128 take one byte and longer ones 0x81 and a byte: a 200-byte body starts with the
// tag, 81, c8. The body must not exceed 255 bytes, as the length is cut to one byte.
static Bytes Tlv(unsigned char tag, const Bytes &body)
{
    Bytes out(1, tag);
    if (body.size() < 128) {
        out.push_back((unsigned char)body.size());
    } else {
        out.push_back(0x81);
        out.push_back((unsigned char)body.size());
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A name of single-AVA RDNs {attribute (last OID octet of 2.5.4.x), tag, value}.
struct Rdn {
    unsigned char type;
    unsigned char tag;
    std::string value;
};

static Bytes Name(const std::vector<Rdn> &rdns)
{
    // Each part is a SET holding one SEQUENCE of OID and value. A single {CN, 19, "a"} encodes as
    // 30 0c 31 0a 30 08 06 03 55 04 03 13 01 61.
    Bytes body;
    for (const Rdn &r : rdns) {
        Bytes ava = Tlv(0x06, Bytes{0x55, 0x04, r.type});
        Bytes v = Tlv(r.tag, Bytes(r.value.begin(), r.value.end()));
        ava.insert(ava.end(), v.begin(), v.end());
        Bytes set = Tlv(0x31, Tlv(0x30, ava));
        body.insert(body.end(), set.begin(), set.end());
    }
    return Tlv(0x30, body);
}

// Used with tag 19, a PrintableString, or 20, a T61String; the database compares the two kinds
// differently.
static const unsigned char CN = 3, O = 10;

// An RSA SubjectPublicKeyInfo.
static const char kSpki[] =
    "305c300d06092a864886f70d0101010500034b003048024100a97ed0e01aca4b5f3599eaaa5b8456280b44ee67"
    "3ebe9f0c50264bfcff71922720c89b2efa0dc0cfefdfefdaf48c3a0415e539359312dbd003c987dffd8b76a302"
    "03010001";

TEST(ItemList, CopiesBoundsAndHandles)
{
    CryptQuarantine q;
    CryptObject *list = nullptr;
    ASSERT_EQ(0, ItemList_Create(&list));
    const unsigned char *data;
    size_t length = 0;
    uint32_t flags = 0;
    // Asking an empty list for its last item reports the list code, not the index code.
    EXPECT_EQ(CRYPT_E_LIST_OBJ, ItemList_Last(&data, &length, &flags, list));
    // One byte more than the longest copy accepted; the next call but one takes 32767.
    Bytes big(32768, 0x5a);
    EXPECT_EQ(CRYPT_E_TOO_LONG, ItemList_AddCopy(list, big.data(), big.size(), 1));
    ASSERT_EQ(0, ItemList_AddCopy(list, big.data(), 32767, 1));
    // The list will hold a pointer to these bytes, so mine has to outlive the list's use of them.
    Bytes mine = FromHex("0102");
    ASSERT_EQ(0, ItemList_Add(list, mine.data(), mine.size(), 2));
    // Clearing the source makes the 0x5a check below prove that the list made a copy.
    big.assign(big.size(), 0);
    BerItem item;
    ASSERT_EQ(0, ItemList_At(&item, &flags, 0, list));
    EXPECT_EQ(32767u, item.length);
    EXPECT_EQ(0x5a, item.data[32766]) << "the list keeps its own copy";
    EXPECT_EQ(1u, flags);
    ASSERT_EQ(0, ItemList_Last(&data, &length, &flags, list));
    EXPECT_EQ(mine.data(), data) << "an added item is the caller's memory";
    EXPECT_EQ(2u, flags);
    // Two items were added, so index 2 is the first past the end. The refused copy took no place.
    EXPECT_EQ(CRYPT_E_INDEX, ItemList_At(&item, nullptr, 2, list));
    size_t count = 0;
    // A null handle and an object of another kind, as below, are refused with the same code.
    EXPECT_EQ(CRYPT_E_LIST_OBJ, ItemList_Count(&count, nullptr));
    CryptObject *other = nullptr;
    ASSERT_EQ(0, CoSet_Create(&other));
    EXPECT_EQ(CRYPT_E_LIST_OBJ, ItemList_Count(&count, other));
    CoSet_Destroy(&other);
    ItemList_Destroy(&list);
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0, q.unwiped());
    EXPECT_EQ(0, q.leaked());
}

// A family made for this test. The list is created with it, and the calls that use the list have
// to name it again.
static const CryptFamily kTestTag = {"test list", nullptr};

// The words 10 to 13 travel with their objects. After entries 3 and 0 are removed, made[1] and
// made[2] sit at positions 0 and 1 with the words 11 and 12.
TEST(ObjList, RemovingMovesLaterEntriesDown)
{
    CryptQuarantine q;
    CryptObject *list = nullptr;
    ASSERT_EQ(0, ObjList_Create(&list, &kTestTag));
    // Bare pointers for comparing identity only. The list owns the objects, so they are not
    // destroyed here, and those of removed entries must not be used.
    std::vector<CryptObject *> made;
    for (uint32_t i = 0; i < 4; i++) {
        CryptObject *name = nullptr;
        ASSERT_EQ(0, NameObj_Create(&name));
        made.push_back(name);
        // 99 is no valid position here, so an index left unset fails the check below.
        size_t index = 99;
        ASSERT_EQ(0, ObjList_Append(&index, &name, 10 + i, list, &kTestTag));
        EXPECT_EQ(nullptr, name) << "the list took the object";
        EXPECT_EQ(i, index);
    }
    ASSERT_EQ(0, ObjList_RemoveAt(list, 3, &kTestTag));
    ASSERT_EQ(0, ObjList_RemoveAt(list, 0, &kTestTag));
    // Two entries are left, so index 2 is now past the end although it was valid before.
    EXPECT_EQ(CRYPT_E_INDEX, ObjList_RemoveAt(list, 2, &kTestTag));
    size_t count = 0;
    ASSERT_EQ(0, ObjList_Count(&count, list, &kTestTag));
    ASSERT_EQ(2u, count);
    for (size_t i = 0; i < 2; i++) {
        CryptObject *obj;
        uint32_t word;
        ASSERT_EQ(0, ObjList_At(&obj, &word, list, i, &kTestTag));
        EXPECT_EQ(made[i + 1], obj);
        EXPECT_EQ(11 + i, word);
    }
    EXPECT_EQ(CRYPT_E_MEMORY_OBJ, ObjList_Count(&count, list, nullptr)) << "another tag";
    ObjList_Destroy(&list);
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(0, q.unwiped());
}

// Never reset, so the expected count of 1 holds for one run of the one test that installs Log.
// Another test reading it would have to clear it first.
static int g_logCalls;
static std::string g_logged;

// Records the name's text and the value as "name=value" and returns the int that arg points to, so
// the test can change the answer without registering the function again.
static int Log(CryptObject *name, const unsigned char *data, size_t length, void *arg,
               const Crypt_ErrorSink *)
{
    g_logCalls++;
    const char *text = nullptr;
    NameObj_GetText(&text, name, nullptr);
    g_logged = std::string(text) + "=" + std::string((const char *)data, length);
    return *static_cast<int *>(arg);
}

TEST(CoSet, KeepsCopiesOrHandsThemToTheLog)
{
    CryptQuarantine q;
    Bytes name = Name({{CN, 19, "Peer"}});
    Bytes value = FromHex("414243");
    BerItem n = {name.data(), name.size()}, v = {value.data(), value.size()};
    // Adding to a null set succeeds and does nothing, whereas counting a null set fails further
    // down.
    EXPECT_EQ(0, CoSet_Add(nullptr, &n, &v, nullptr));
    CryptObject *set = nullptr;
    ASSERT_EQ(0, CoSet_Create(&set));
    ASSERT_EQ(0, CoSet_Add(set, &n, &v, nullptr));
    // Changing the source after the add shows that the set copied the value: it still reads "ABC".
    value[0] = 0;
    CryptObject *got = nullptr;
    const unsigned char *data;
    size_t length = 0, count = 0;
    ASSERT_EQ(0, CoSet_At(&got, &data, &length, set, 0));
    EXPECT_EQ(std::string("ABC"), std::string((const char *)data, length));
    EXPECT_EQ(CRYPT_E_INDEX, CoSet_At(&got, &data, &length, set, 1));

    // Registered by address, so the later assignment of 7 changes what Log returns.
    int answer = 0;
    ASSERT_EQ(0, CoSet_SetLog(set, Log, &answer));
    value[0] = 'X';
    ASSERT_EQ(0, CoSet_Add(set, &n, &v, nullptr));
    EXPECT_EQ(1, g_logCalls);
    EXPECT_EQ("CN = Peer=XBC", g_logged);
    // A nonzero answer from the log function makes the add fail with the set's own code; the 7
    // itself is not passed on.
    answer = 7;
    EXPECT_EQ(CRYPT_E_CO_SET, CoSet_Add(set, &n, &v, nullptr));
    // Of the three adds to this set, only the one made before the log function was installed left
    // an entry.
    ASSERT_EQ(0, CoSet_Count(&count, set));
    EXPECT_EQ(1u, count) << "the log function's entries are not kept";
    EXPECT_EQ(CRYPT_E_CO_SET, CoSet_Count(&count, nullptr));
    CoSet_Destroy(&set);
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(0, q.unwiped());
}

// One database with its method table, freed with its checks.
class CertDb : public ::testing::Test {
protected:
    // The database goes into the method table itself, because the tests pass m_.db to the table's
    // functions.
    void SetUp() override
    {
        CryptHost_InitCertDbMethods(&m_);
        ASSERT_EQ(0, CryptHost_NewCertDb(&m_.db, nullptr, nullptr));
    }
    // The database has to be freed before the quarantine is asked, or its live memory would count
    // as leaked. Freeing also clears the handle.
    void TearDown() override
    {
        CryptHost_FreeCertDb(&m_.db);
        EXPECT_EQ(nullptr, m_.db);
        EXPECT_EQ(0, q_.leaked());
        EXPECT_EQ(0, q_.unwiped());
    }
    // Stores the text's bytes without the terminating zero. They need not be real DER, since the
    // database returns them as they were given.
    int AddCert(const Bytes &issuer, const char *serialHex, const Bytes &subject, const char *der)
    {
        Bytes serial = FromHex(serialHex);
        return CryptHost_DbAddCertificate(issuer.data(), issuer.size(), serial.data(),
                                          serial.size(), subject.data(), subject.size(),
                                          (const unsigned char *)der, strlen(der), m_.db);
    }
    // The DERs the method hands back, in order.
    std::vector<std::string> Select(int (*method)(CryptObject *, const Bytes &, CryptHost_CertDbMethods *),
                                    const Bytes &name)
    {
        // The method is a plain function pointer, so it gets the list, the name and the table as
        // arguments and the lambdas passed in capture nothing.
        CryptObject *items = nullptr;
        EXPECT_EQ(0, ItemList_Create(&items));
        EXPECT_EQ(0, method(items, name, &m_));
        std::vector<std::string> out;
        size_t count = 0;
        ItemList_Count(&count, items);
        for (size_t i = 0; i < count; i++) {
            BerItem item;
            // Starts at a value other than 0, so flags that are never written fail the check too.
            uint32_t flags = 9;
            ItemList_At(&item, &flags, i, items);
            EXPECT_EQ(0u, flags) << "the store vouches for no signature";
            // A copy of the bytes, so the result stays valid once the list is destroyed.
            out.push_back(std::string((const char *)item.data, item.length));
        }
        ItemList_Destroy(&items);
        return out;
    }
    std::vector<std::string> BySubject(const Bytes &name)
    {
        return Select([](CryptObject *items, const Bytes &n, CryptHost_CertDbMethods *m) {
            return m->selectBySubject(items, n.data(), n.size(), m->db);
        }, name);
    }
    std::vector<std::string> Crl(const Bytes &issuer, uint32_t time)
    {
        // A lambda that captures could not convert to Select's function pointer, so the time
        // travels through a static member instead of the parameter.
        time_ = time;
        return Select([](CryptObject *items, const Bytes &n, CryptHost_CertDbMethods *m) {
            return m->selectCrl(items, n.data(), n.size(), time_, m->db);
        }, issuer);
    }
    // Returns how many subjects have this common name. The keys come back as one block of
    // CERTDB_KEY_SIZE bytes each, which the caller has to wipe and free.
    size_t FindCn(const char *cn)
    {
        unsigned char *keys = nullptr;
        size_t count = 99;
        EXPECT_EQ(0, CryptHost_DbFindByCommonName(&keys, &count, cn, strlen(cn), m_.db));
        CryptHost_WipeFree(keys, count * CERTDB_KEY_SIZE);
        return count;
    }

    CryptQuarantine q_;
    CryptHost_CertDbMethods m_;
    static uint32_t time_;
};
uint32_t CertDb::time_;

TEST_F(CertDb, IssuerAndSerialIdentifyOneCertificate)
{
    Bytes ca = Name({{CN, 19, "Root"}}), a = Name({{CN, 19, "a"}}), b = Name({{CN, 19, "b"}});
    ASSERT_EQ(0, AddCert(ca, "01", a, "first"));
    ASSERT_EQ(0, AddCert(ca, "01", a, "first"));
    ASSERT_EQ(0, AddCert(ca, "02", b, "other"));
    // Same issuer and serial as "first" but another subject and DER. The old entry goes, so
    // subject a finds nothing, and the new one counts as newest, ahead of "other".
    ASSERT_EQ(0, AddCert(ca, "01", b, "replaced"));
    EXPECT_EQ(std::vector<std::string>{}, BySubject(a));
    EXPECT_EQ((std::vector<std::string>{"replaced", "other"}), BySubject(b)) << "newest first";
    CryptObject *items = nullptr;
    ASSERT_EQ(0, ItemList_Create(&items));
    Bytes serial = FromHex("01");
    // Three adds used serial 01, yet one entry answers.
    ASSERT_EQ(0, m_.selectByIssuerSerial(items, ca.data(), ca.size(), serial.data(), 1, m_.db));
    size_t count = 0;
    ItemList_Count(&count, items);
    EXPECT_EQ(1u, count);
    // An item marked as already stored is not added again.
    ASSERT_EQ(0, ItemList_Add(items, (const unsigned char *)"zz", 2, ITEM_FLAG_STORED));
    // Serial 02 is held under subject b. Had this call stored anything, the entry would now be
    // found under subject a, which the check below rules out.
    Bytes two = FromHex("02");
    ASSERT_EQ(0, m_.addCertificate(ca.data(), ca.size(), two.data(), 1, a.data(), a.size(), items,
                                   m_.db));
    EXPECT_EQ(std::vector<std::string>{}, BySubject(a));
    ItemList_Destroy(&items);
}

TEST_F(CertDb, NamesAreFoundIgnoringCaseOnlyInPrintableStrings)
{
    Bytes ca = Name({{CN, 19, "Root"}});
    // The issuer is spelled "root" here and "Root" in ca, which the lookup by issuer and serial at
    // the end relies on.
    ASSERT_EQ(0, AddCert(Name({{CN, 19, "root"}}), "05", Name({{O, 19, "Acme"}, {CN, 19, "Web CA"}}), "p"));
    ASSERT_EQ(0, AddCert(ca, "06", Name({{CN, 20, "Utf CA"}}), "u"));
    EXPECT_EQ(std::vector<std::string>{"p"}, BySubject(Name({{O, 19, "ACME"}, {CN, 19, "web ca"}})));
    // The string type decides: the same change of case that matched in tag 19 above finds nothing
    // in tag 20.
    EXPECT_EQ(std::vector<std::string>{}, BySubject(Name({{CN, 20, "utf ca"}})));
    EXPECT_EQ(std::vector<std::string>{"u"}, BySubject(Name({{CN, 20, "Utf CA"}})));
    // The issuer half of the key folds alike.
    CryptObject *items = nullptr;
    ASSERT_EQ(0, ItemList_Create(&items));
    Bytes serial = FromHex("05");
    ASSERT_EQ(0, m_.selectByIssuerSerial(items, ca.data(), ca.size(), serial.data(), 1, m_.db));
    size_t count = 0;
    ItemList_Count(&count, items);
    EXPECT_EQ(1u, count);
    ItemList_Destroy(&items);
}

// Each subject is built for one rule of the common name index: several common names, another
// string type, the greatest length, and none at all.
TEST_F(CertDb, CommonNames)
{
    Bytes ca = Name({{CN, 19, "Root"}});
    std::string longName(64, 'x'); // the longest common name a name may hold
    // Two common names in one subject. The later one in encoding order is indexed, so "first"
    // finds nothing.
    ASSERT_EQ(0, AddCert(ca, "01", Name({{CN, 19, "first"}, {O, 19, "Org"}, {CN, 19, "www.example.com"}}), "two"));
    ASSERT_EQ(0, AddCert(ca, "02", Name({{CN, 20, "Mail.Example.Com"}}), "utf8"));
    ASSERT_EQ(0, AddCert(ca, "03", Name({{CN, 19, longName}}), "long"));
    ASSERT_EQ(0, AddCert(ca, "04", Name({{O, 19, "No CN"}}), "none"));
    EXPECT_EQ(1u, FindCn("WWW.example.com")) << "the last common name counts";
    EXPECT_EQ(0u, FindCn("first"));
    EXPECT_EQ(1u, FindCn("mail.example.com")) << "folded whatever the string type (T61String here)";
    // 64 capitals fold to the stored 64 small letters.
    EXPECT_EQ(1u, FindCn(std::string(64, 'X').c_str())) ;
    // 66 letters are cut to 64 and so match the stored name exactly.
    EXPECT_EQ(1u, FindCn(std::string(66, 'x').c_str())) << "the query is cut at 64";
    // An empty query finds the one subject that has no common name.
    EXPECT_EQ(1u, FindCn(""));
    unsigned char *keys = nullptr;
    size_t count = 0;
    ASSERT_EQ(0, CryptHost_DbFindByCommonName(&keys, &count, "www.example.com", 15, m_.db));
    ASSERT_EQ(1u, count);
    CryptObject *name = nullptr;
    ASSERT_EQ(0, NameObj_Create(&name));
    // The key returned by the search leads back to the full subject name.
    ASSERT_EQ(0, CryptHost_DbSubjectOfKey(name, keys, m_.db));
    const char *text = nullptr;
    ASSERT_EQ(0, NameObj_GetText(&text, name, nullptr));
    // The text lists the parts in reverse of their encoding, so the common name encoded last comes
    // first.
    EXPECT_STREQ("CN = www.example.com, O = Org, CN = first", text);
    // Flipping one bit gives a key that belongs to no entry, so the lookup must fail.
    keys[0] ^= 1;
    EXPECT_EQ(CRYPT_E_NOT_FOUND, CryptHost_DbSubjectOfKey(name, keys, m_.db));
    NameObj_Destroy(&name);
    CryptHost_WipeFree(keys, count * CERTDB_KEY_SIZE);
}

// A query returns at most one list: the issuer's latest whose time is not after the given one.
TEST_F(CertDb, CrlsByTime)
{
    Bytes ca = Name({{CN, 19, "Root"}}), other = Name({{CN, 19, "Other"}});
    auto add = [&](const Bytes &issuer, uint32_t t, const char *der) {
        return CryptHost_DbAddCrl(issuer.data(), issuer.size(), t, (const unsigned char *)der,
                                  strlen(der), m_.db);
    };
    ASSERT_EQ(0, add(ca, 1000, "t1"));
    ASSERT_EQ(0, add(ca, 2000, "t2"));
    // Same issuer and time as the entry before, so it takes its place; queries from 2000 on see
    // "t2 again".
    ASSERT_EQ(0, add(ca, 2000, "t2 again"));
    ASSERT_EQ(0, add(other, 1500, "other"));
    // A list with time 0 can be added but is not selected: the query for 999 below finds nothing,
    // although 0 is earlier.
    ASSERT_EQ(0, add(ca, 0, "undated"));
    EXPECT_EQ(std::vector<std::string>{}, Crl(ca, 999));
    // 1999 and 2000 test both sides of the boundary: a list counts from its own second on.
    EXPECT_EQ(std::vector<std::string>{"t1"}, Crl(ca, 1999));
    EXPECT_EQ(std::vector<std::string>{"t2 again"}, Crl(ca, 2000));
    // The issuer is matched without regard to case here too.
    EXPECT_EQ(std::vector<std::string>{"t2 again"}, Crl(Name({{CN, 19, "ROOT"}}), 5000));
    EXPECT_EQ(std::vector<std::string>{"other"}, Crl(other, 5000));
}

TEST_F(CertDb, PrivateKeys)
{
    Bytes spki = FromHex(kSpki), other = FromHex("3000");
    // 713 bytes is the longest key accepted. The call with 714 passes the same buffer, so it
    // relies on the length being refused before the bytes are read.
    Bytes key(713, 0x33);
    EXPECT_EQ(CRYPT_E_INTERFACE, m_.addKey(spki.data(), spki.size(), key.data(), 714, m_.db));
    ASSERT_EQ(0, m_.addKey(spki.data(), spki.size(), key.data(), 713, m_.db));
    key[0] = 0x44;
    // Stored under the same public key info, so it replaces the 713-byte key; the returned length
    // must drop to 10.
    ASSERT_EQ(0, m_.addKey(spki.data(), spki.size(), key.data(), 10, m_.db));
    // getKey is told no buffer size, so the buffer has room for the longest key.
    unsigned char out[713];
    size_t length = 0;
    ASSERT_EQ(0, m_.getKey(out, &length, spki.data(), spki.size(), m_.db));
    EXPECT_EQ(10u, length) << "a newer key replaces the older";
    EXPECT_EQ(0x44, out[0]);
    // "3000" is an empty SEQUENCE under which no key was stored.
    EXPECT_EQ(CRYPT_E_NOT_FOUND, m_.getKey(out, &length, other.data(), other.size(), m_.db));
}

TEST(CertDbTable, ReadOnlyVariantStoresNothing)
{
    CryptHost_CertDbMethods m;
    // This table's addCertificate still checks its arguments but stores nothing: an empty list is
    // an error, a filled one returns 0.
    CryptHost_InitCertDbMethods2(&m);
    // The function given here runs during creation and its 0 lets it succeed; the last check in
    // this test returns 5 instead.
    ASSERT_EQ(0, CryptHost_NewCertDb(&m.db, [](CryptCertDb *, void *) { return 0; }, nullptr));
    Bytes ca = Name({{CN, 19, "Root"}}), serial = FromHex("01");
    CryptObject *items = nullptr;
    ASSERT_EQ(0, ItemList_Create(&items));
    EXPECT_EQ(CRYPT_E_INTERFACE, m.addCertificate(ca.data(), ca.size(), serial.data(), 1,
                                                  ca.data(), ca.size(), items, m.db))
        << "an empty list";
    ASSERT_EQ(0, ItemList_Add(items, (const unsigned char *)"c", 1, 0));
    EXPECT_EQ(0, m.addCertificate(ca.data(), ca.size(), serial.data(), 1, ca.data(), ca.size(),
                                  items, m.db));
    CryptObject *found = nullptr;
    ASSERT_EQ(0, ItemList_Create(&found));
    ASSERT_EQ(0, m.selectBySubject(found, ca.data(), ca.size(), m.db));
    size_t count = 9;
    ItemList_Count(&count, found);
    EXPECT_EQ(0u, count);
    // Swaps in the storing addCertificate. The same call with the same arguments now leaves an
    // entry.
    CryptHost_UseDbAddCert(&m);
    EXPECT_EQ(0, m.addCertificate(ca.data(), ca.size(), serial.data(), 1, ca.data(), ca.size(),
                                  items, m.db));
    ASSERT_EQ(0, m.selectBySubject(found, ca.data(), ca.size(), m.db));
    // found was still empty after the first selection, so the count of 1 comes from the second
    // alone.
    ItemList_Count(&count, found);
    EXPECT_EQ(1u, count);
    ItemList_Destroy(&items);
    ItemList_Destroy(&found);
    CryptHost_FreeCertDb(&m.db);
    // The second call gets the handle the first one cleared, and must accept it.
    CryptHost_FreeCertDb(&m.db);
    CryptCertDb *db = nullptr;
    // A nonzero answer becomes the result of the creation, and no database is handed out.
    EXPECT_EQ(5, CryptHost_NewCertDb(&db, [](CryptCertDb *, void *) { return 5; }, nullptr));
    EXPECT_EQ(nullptr, db);
}

TEST(YouSet, EntriesComeAndGoWithoutDisturbingOthers)
{
    CryptQuarantine q;
    CryptHost_CertDbMethods m;
    CryptHost_InitCertDbMethods(&m);
    ASSERT_EQ(0, CryptHost_NewCertDb(&m.db, nullptr, nullptr));
    Bytes root = Name({{O, 19, "Test"}, {CN, 19, "Root"}}), spki = FromHex(kSpki);
    CryptObject *set = nullptr, *rootName = nullptr, *unknown = nullptr, *empty = nullptr;
    ASSERT_EQ(0, YouSet_Create(&set));
    uint32_t depth = 0;
    ASSERT_EQ(0, YouSet_MaxDepth(&depth, set));
    // A new set starts with a depth limit of 8.
    EXPECT_EQ(8u, depth);
    ASSERT_EQ(0, YouSet_AddRootKey(nullptr, set, root.data(), root.size(), spki.data(), spki.size()));
    BerItem rn = {root.data(), root.size()};
    Bytes other = Name({{CN, 19, "Nobody"}});
    BerItem on = {other.data(), other.size()};
    ASSERT_EQ(0, NameObj_NewFromDer(&rootName, &rn, nullptr));
    ASSERT_EQ(0, NameObj_NewFromDer(&unknown, &on, nullptr));

    // A trusted root's own name: no certificates, the root's key.
    size_t index = 9, count = 9;
    // Adding the same name twice makes two entries rather than one shared, so the second has index
    // 1.
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(0, YouSet_AddChainForName(&index, set, rootName, &m, nullptr, nullptr));
    EXPECT_EQ(1u, index);
    uint32_t status = 0, detail = 0;
    ASSERT_EQ(0, YouSet_GetChainStatus(&status, &detail, set, 0));
    EXPECT_EQ(1u, status);
    // For this chain the detail word is a time. It may lie at most 5 seconds before now, which
    // leaves room for a slow run.
    EXPECT_LE(CryptHost_Time(nullptr) - 5, (long)detail);
    ASSERT_EQ(0, YouSet_CertCount(&count, set, 0));
    EXPECT_EQ(0u, count);
    uint32_t alg = 0;
    BerItem key;
    ASSERT_EQ(0, YouSet_PublicKeyAt(&alg, &key, set, 0, nullptr));
    EXPECT_EQ(3u, alg);
    // The key comes back as the whole SubjectPublicKeyInfo given to YouSet_AddRootKey.
    EXPECT_EQ(spki, Bytes(key.data, key.data + key.length));

    // Failures leave the set as it was.
    EXPECT_EQ(CRYPT_E_NO_CHAIN, YouSet_AddChainForName(&index, set, unknown, &m, nullptr, nullptr));
    // A certificate object that was given no DER, so the check has nothing to work on and must
    // fail.
    ASSERT_EQ(0, CertObj_Create(&empty));
    uint32_t cs, cd, hs, hd;
    EXPECT_NE(0, YouSet_CheckCertificate(&cs, &cd, &hs, &hd, empty, 0, set, &m, nullptr, nullptr));
    // Still the two chains from the loop: neither the unknown name nor the failed check added or
    // removed an entry.
    ASSERT_EQ(0, YouSet_Count(&count, set));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(CRYPT_E_INDEX, YouSet_CertCount(&count, set, 2));

    uintptr_t a = 0, b = 0;
    // With a first value of 0 the two chains stay. The later call with 1 and 2 stores both values
    // and empties the set.
    ASSERT_EQ(0, YouSet_SetExtra(set, 0, 5));
    ASSERT_EQ(0, YouSet_Count(&count, set));
    EXPECT_EQ(2u, count);
    ASSERT_EQ(0, YouSet_SetExtra(set, 1, 2));
    ASSERT_EQ(0, YouSet_GetExtra(&a, &b, set));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    ASSERT_EQ(0, YouSet_Count(&count, set));
    EXPECT_EQ(0u, count);

    // An object of the wrong kind is refused with the code of the set whose function was called: a
    // name as a you set, then a you set as a me set.
    EXPECT_EQ(CRYPT_E_YOU_SET, YouSet_Count(&count, unknown));
    EXPECT_EQ(CRYPT_E_ME_SET, MeSet_Count(&count, set));
    CryptObject *me = nullptr;
    ASSERT_EQ(0, MeSet_Create(&me));
    Bytes serial = FromHex("01");
    BerItem si = {serial.data(), serial.size()};
    // The new set holds no entries, so the search fails with a plain "not found" and not an object
    // error.
    EXPECT_EQ(CRYPT_E_NOT_FOUND, MeSet_SelectByIssuerSerial(&index, me, &rn, &si, nullptr));
    EXPECT_EQ(CRYPT_E_NO_CHAIN,
              MeSet_AddKeyPair(&index, me, unknown, nullptr, 0, &m, nullptr, nullptr));
    MeSet_Destroy(&me);

    // Everything is destroyed before the quarantine is asked, or live objects would count as
    // leaked. The set goes before the database its chains were built with.
    CertObj_Destroy(&empty);
    NameObj_Destroy(&rootName);
    NameObj_Destroy(&unknown);
    YouSet_Destroy(&set);
    CryptHost_FreeCertDb(&m.db);
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(0, q.unwiped());
}
