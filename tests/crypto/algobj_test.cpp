/*
 * Drives the algorithm and key objects with made-up info types, so the tests reach the objects'
 * own checks, storage and forwarding without real cryptography. A getter leads to a type record,
 * whose class copies the info and builds a handler; the handler's table then sends forwarded calls
 * to one counting function. Key forms follow the same path for storing a key and converting it. A
 * table of calls lets one loop put the operations through the same series of wrong and right
 * objects. Leaks and unwiped blocks are checked after the objects are destroyed.
 */
#include "crypto/algobj.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

#include "core/mem.h"
#include "tests/crypto/crypt_testalloc.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

// Info types of the tests: one algorithm type per handler kind, whose
// handler counts the calls of every slot, and three key forms.
struct TestHandler {
    // Has to stay the first member: the objects deal in AlgHandler pointers, and Release, Op and
    // the tests cast them to TestHandler.
    AlgHandler base;
    int calls;
    int released;
};

static int g_released;

// Counts the release but does not free the block. The tests expect no leak, so freeing is left to
// the object that holds the handler.
static void Release(AlgHandler *h)
{
    g_released++;
    reinterpret_cast<TestHandler *>(h)->released = 1;
}

// One body serves the slots of all the tables: A is deduced from the type of the slot being
// filled. The arguments are ignored, so null keys and odd buffers do no harm here.
template <typename... A> static int Op(AlgHandler *h, A...)
{
    reinterpret_cast<TestHandler *>(h)->calls++;
    return 0;
}

// Release takes the first slot and Op the rest. The number of Ops has to follow the table's type,
// since a slot left out would become a null pointer and still compile.
static const PrintableOps kPrintable = {Release, Op, Op, Op, Op, Op, Op};
static const CipherOps kCipher = {Release, Op, Op, Op, Op, Op, Op, Op};
static const DigestOps kDigest = {Release, Op, Op, Op};
static const RandomOps kRandom = {Release, Op, Op, Op};
static const GenerationOps kGeneration = {Release, Op, Op, Op};
static const SignatureOps kSignature = {Release, Op, Op, Op, Op, Op, Op};
static const KeyAgreeOps kKeyAgree = {Release, Op, Op, Op};

// base comes first because one address is used both as an AlgInfoType and, in NewHandler, as a
// TestAlgType. ops has lost its type, so kind must name the table it really points to.
struct TestAlgType {
    AlgInfoType base;
    HandlerKind kind;
    const void *ops;
};

// Copies one int into memory owned by the object's holder and files it under the type record, by
// which a later get finds it. info must therefore point to an int.
static int SetAlg(const void *type, AlgObj *obj, const void *info)
{
    void *copy;
    int rc = InfoHolder_AllocCopy(&obj->info, &copy, info, sizeof(int));
    if (rc) return rc;
    return InfoHolder_AddInfo(&obj->info, type, copy);
}

// Runs before any Init call: the first test makes none and still sees one release at destroy.
// Zeroing starts calls at 0, which the exact counts rely on. A null result has to reach the caller
// of the object as ALG_E_MEMORY.
static AlgHandler *NewHandler(const void *type, AlgObj *)
{
    const TestAlgType *t = static_cast<const TestAlgType *>(type);
    TestHandler *h = static_cast<TestHandler *>(CryptHost_Alloc(sizeof(TestHandler)));
    if (!h) return nullptr;
    memset(h, 0, sizeof *h);
    h->base.kind = t->kind;
    h->base.ops = t->ops;
    // The size of the whole block, not of the base alone, since the counters lie behind the base.
    h->base.size = sizeof *h;
    return &h->base;
}

static const AlgInfoClass kTestClass = {SetAlg, NewHandler, AlgInfo_DefaultGet};

// Makes a type record and the getter that hands out its address. The returned INFO_ALG marks it as
// an algorithm type, in contrast to the INFO_KEY of the key getters below, and the objects refuse
// a getter of the wrong sort.
#define ALG_TYPE(name, kind, ops)                                                                 \
    static const TestAlgType name = {{&kTestClass}, kind, &ops};                                  \
    static int name##Getter(const void **record)                                                  \
    {                                                                                             \
        *record = &name;                                                                          \
        return INFO_ALG;                                                                          \
    }
ALG_TYPE(kPrintableType, HANDLER_PRINTABLE, kPrintable)
ALG_TYPE(kCipherType, HANDLER_CIPHER, kCipher)
ALG_TYPE(kDigestType, HANDLER_DIGEST, kDigest)
ALG_TYPE(kRandomType, HANDLER_RANDOM, kRandom)
ALG_TYPE(kGenerationType, HANDLER_GENERATION, kGeneration)
ALG_TYPE(kSignatureType, HANDLER_SIGNATURE, kSignature)
ALG_TYPE(kKeyAgreeType, HANDLER_KEY_AGREEMENT, kKeyAgree)

static InfoTypeGetter GetterOf(HandlerKind kind)
{
    // Key agreement is the default, so a new handler kind without a case of its own would silently
    // get that type.
    switch (kind) {
    case HANDLER_PRINTABLE: return kPrintableTypeGetter;
    case HANDLER_CIPHER: return kCipherTypeGetter;
    case HANDLER_DIGEST: return kDigestTypeGetter;
    case HANDLER_RANDOM: return kRandomTypeGetter;
    case HANDLER_GENERATION: return kGenerationTypeGetter;
    case HANDLER_SIGNATURE: return kSignatureTypeGetter;
    default: return kKeyAgreeTypeGetter;
    }
}

// Key forms: the text form is set; the upper-case form converts from it;
// the binary form cannot be had.
static int SetText(KeyObj *key, const void *info);
// Declared ahead because kUpperForm needs its address, while its body uses TextGetter, which in
// turn needs kTextForm.
static int GetUpper(void **value, KeyObj *key);
static int GetBinary(void **, KeyObj *)
{
    return ALG_E_KEY_FORM;
}
static int NoSet(KeyObj *, const void *)
{
    return ALG_E_NOT_AVAILABLE;
}
// The text form has no get function: it is found as stored info, and an unset key is reported
// before one would be needed. The other two refuse to be set and serve as targets of conversion.
static const KeyInfoType kTextForm = {SetText, nullptr};
static const KeyInfoType kUpperForm = {NoSet, GetUpper};
static const KeyInfoType kBinaryForm = {NoSet, GetBinary};
static int TextGetter(const void **r)
{
    *r = &kTextForm;
    return INFO_KEY;
}
static int UpperGetter(const void **r)
{
    *r = &kUpperForm;
    return INFO_KEY;
}
static int BinaryGetter(const void **r)
{
    *r = &kBinaryForm;
    return INFO_KEY;
}

static int SetText(KeyObj *key, const void *info)
{
    const char *text = static_cast<const char *>(info);
    void *copy;
    // The + 1 takes the terminator along, because GetUpper reads the copy as a C string.
    int rc = InfoHolder_AllocCopy(&key->info, &copy, text, strlen(text) + 1);
    if (rc) return rc;
    return InfoHolder_AddInfo(&key->info, &kTextForm, copy);
}

// Asks the object for the text form, so an unset key's error passes straight through. The new
// buffer belongs to the holder and is changed in place. Filing it under the upper-case form is
// left to KeyObj_GetInfo, which is why a second request gives the same pointer.
static int GetUpper(void **value, KeyObj *key)
{
    void *text;
    int rc = KeyObj_GetInfo(&text, key, TextGetter);
    if (rc) return rc;
    size_t n = strlen(static_cast<char *>(text)) + 1;
    void *upper;
    if ((rc = InfoHolder_AllocCopy(&key->info, &upper, text, n)) != 0) return rc;
    for (char *p = static_cast<char *>(upper); *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 32;
    *value = upper;
    return 0;
}

TEST(AlgObj, InfoIsSetOnceAndKeyFormsConvertOnce)
{
    CryptQuarantine q;
    AlgObj *obj = nullptr;
    KeyObj *key = nullptr;
    ASSERT_EQ(AlgObj_Create(&obj), 0);
    ASSERT_EQ(KeyObj_Create(&key), 0);
    int param = 40;
    // A key getter is refused before anything is stored, which leaves the object free for its one
    // real set.
    EXPECT_EQ(AlgObj_SetInfo(obj, TextGetter, &param), ALG_E_KEY_INFO_TYPE);
    EXPECT_EQ(obj->info.infoCount, 0u);
    void *value;
    EXPECT_EQ(AlgObj_GetInfo(&value, obj, kCipherTypeGetter), ALG_E_NOT_SET);
    EXPECT_EQ(AlgObj_SetInfo(obj, kCipherTypeGetter, &param), 0);
    EXPECT_EQ(AlgObj_SetInfo(obj, kCipherTypeGetter, &param), ALG_E_INFO_SET);
    ASSERT_EQ(AlgObj_GetInfo(&value, obj, kCipherTypeGetter), 0);
    EXPECT_EQ(*static_cast<int *>(value), 40);
    // Algorithm info is not converted here: AlgInfo_DefaultGet finds the stored form or gives
    // ALG_E_INFO_FORM. A key getter is told apart by its own code, as in the set call.
    EXPECT_EQ(AlgObj_GetInfo(&value, obj, kDigestTypeGetter), ALG_E_INFO_FORM);
    EXPECT_EQ(AlgObj_GetInfo(&value, obj, TextGetter), ALG_E_KEY_INFO_TYPE);

    EXPECT_EQ(KeyObj_SetInfo(key, kCipherTypeGetter, "k"), ALG_E_WRONG_KIND);
    EXPECT_EQ(KeyObj_GetInfo(&value, key, TextGetter), ALG_E_KEY_NOT_SET);
    EXPECT_EQ(KeyObj_SetInfo(key, TextGetter, "secret key"), 0);
    EXPECT_EQ(KeyObj_SetInfo(key, TextGetter, "again"), ALG_E_KEY_SET);
    void *upper, *again;
    ASSERT_EQ(KeyObj_GetInfo(&upper, key, UpperGetter), 0);
    EXPECT_STREQ(static_cast<char *>(upper), "SECRET KEY");
    ASSERT_EQ(KeyObj_GetInfo(&again, key, UpperGetter), 0);
    EXPECT_EQ(again, upper);
    // A failed conversion must not leave an entry behind, so the count is compared before and
    // after.
    uint32_t infos = key->info.infoCount;
    EXPECT_EQ(KeyObj_GetInfo(&value, key, BinaryGetter), ALG_E_KEY_FORM);
    EXPECT_EQ(key->info.infoCount, infos);
    EXPECT_EQ(KeyObj_SetInfo(nullptr, TextGetter, "x"), ALG_E_KEY_OBJ);
    EXPECT_EQ(KeyObj_GetInfo(&value, nullptr, TextGetter), ALG_E_KEY_OBJ);

    g_released = 0;
    AlgObj *stale = obj;
    AlgObj_Destroy(&obj);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(g_released, 1);
    // The first destroy has cleared the pointer, so this one gets null and has to do nothing.
    AlgObj_Destroy(&obj);
    KeyObj_Destroy(&key);
    EXPECT_EQ(key, nullptr);
    KeyObj_Destroy(&key);
    (void)stale;
    EXPECT_EQ(q.unwiped(), 0);
    EXPECT_EQ(q.leaked(), 0);
}

// init marks the calls that may come first; takesKey and takesRandom tell the loop which
// bad-object checks apply. call is a plain function pointer, so the lambdas below cannot capture
// and reach their buffers through statics.
struct OpCase {
    const char *name;
    HandlerKind kind;
    bool init;
    bool takesKey, takesRandom;
    int (*call)(AlgObj *obj, KeyObj *key, AlgObj *random);
};

static unsigned char g_out[64];
static size_t g_outLen;
static const unsigned char g_in[4] = {1, 2, 3, 4};

// Buffer, address for the written length, and capacity, in the order the output calls share.
#define OUT g_out, &g_outLen, sizeof g_out
// InitKind takes the first init row of a kind, so row order decides that ciphers are made ready
// with EncryptInit and signatures with SignInit. The generation rows pass one key as both halves,
// or the object as its own target, which works because the handler ignores its arguments.
static const OpCase kOps[] = {
    {"EncryptInit", HANDLER_CIPHER, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_EncryptInit(o, k, nullptr, nullptr); }},
    {"EncryptUpdate", HANDLER_CIPHER, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_EncryptUpdate(o, OUT, g_in, 4, r, nullptr); }},
    {"EncryptFinal", HANDLER_CIPHER, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_EncryptFinal(o, OUT, r, nullptr); }},
    {"DecryptInit", HANDLER_CIPHER, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_DecryptInit(o, k, nullptr, nullptr); }},
    {"DecryptUpdate", HANDLER_CIPHER, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_DecryptUpdate(o, OUT, g_in, 4, r, nullptr); }},
    {"DecryptFinal", HANDLER_CIPHER, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_DecryptFinal(o, OUT, r, nullptr); }},
    {"DigestInit", HANDLER_DIGEST, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_DigestInit(o, k, nullptr, nullptr); }},
    {"DigestUpdate", HANDLER_DIGEST, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_DigestUpdate(o, g_in, 4, nullptr); }},
    {"DigestFinal", HANDLER_DIGEST, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_DigestFinal(o, OUT, nullptr); }},
    {"SignInit", HANDLER_SIGNATURE, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_SignInit(o, k, nullptr, nullptr); }},
    {"SignUpdate", HANDLER_SIGNATURE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_SignUpdate(o, g_in, 4, nullptr); }},
    {"SignFinal", HANDLER_SIGNATURE, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_SignFinal(o, OUT, r, nullptr); }},
    {"VerifyInit", HANDLER_SIGNATURE, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_VerifyInit(o, k, nullptr, nullptr); }},
    {"VerifyUpdate", HANDLER_SIGNATURE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_VerifyUpdate(o, g_in, 4, nullptr); }},
    {"VerifyFinal", HANDLER_SIGNATURE, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_VerifyFinal(o, g_in, 4, r, nullptr); }},
    {"RandomInit", HANDLER_RANDOM, true, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_RandomInit(o, nullptr, nullptr); }},
    {"RandomUpdate", HANDLER_RANDOM, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_RandomUpdate(o, g_in, 4, nullptr); }},
    {"GenerateRandom", HANDLER_RANDOM, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_GenerateRandom(o, g_out, 8, nullptr); }},
    {"GenerateInit", HANDLER_GENERATION, true, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_GenerateInit(o, nullptr, nullptr); }},
    {"GenerateKeypair", HANDLER_GENERATION, false, true, true,
     [](AlgObj *o, KeyObj *k, AlgObj *r) { return AlgObj_GenerateKeypair(o, k, k, r, nullptr); }},
    {"GenerateParameters", HANDLER_GENERATION, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_GenerateParameters(o, o, r, nullptr); }},
    {"EncodeInit", HANDLER_PRINTABLE, true, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_EncodeInit(o); }},
    {"EncodeUpdate", HANDLER_PRINTABLE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_EncodeUpdate(o, OUT, g_in, 4); }},
    {"EncodeFinal", HANDLER_PRINTABLE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_EncodeFinal(o, OUT); }},
    {"DecodeInit", HANDLER_PRINTABLE, true, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_DecodeInit(o); }},
    {"DecodeUpdate", HANDLER_PRINTABLE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_DecodeUpdate(o, OUT, g_in, 4); }},
    {"DecodeFinal", HANDLER_PRINTABLE, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_DecodeFinal(o, OUT); }},
    {"KeyAgreeInit", HANDLER_KEY_AGREEMENT, true, true, false,
     [](AlgObj *o, KeyObj *k, AlgObj *) { return AlgObj_KeyAgreeInit(o, k, nullptr, nullptr); }},
    {"KeyAgreePhase1", HANDLER_KEY_AGREEMENT, false, false, true,
     [](AlgObj *o, KeyObj *, AlgObj *r) { return AlgObj_KeyAgreePhase1(o, OUT, r, nullptr); }},
    {"KeyAgreePhase2", HANDLER_KEY_AGREEMENT, false, false, false,
     [](AlgObj *o, KeyObj *, AlgObj *) { return AlgObj_KeyAgreePhase2(o, OUT, g_in, 4, nullptr); }},
};

// Runs the kind's Init call on obj.
static int InitKind(AlgObj *obj, HandlerKind kind)
{
    for (auto &op : kOps)
        if (op.kind == kind && op.init) return op.call(obj, nullptr, nullptr);
    return -1;
}

TEST(AlgObj, EveryOperationChecksInItsOrderThenForwards)
{
    CryptQuarantine q;
    // Zero-filled and not made by a Create call, these two stand for objects that are not valid.
    AlgObj dead = {};
    KeyObj deadKey = {};
    for (auto &op : kOps) {
        bool random = op.kind == HANDLER_RANDOM;
        HandlerKind other = op.kind == HANDLER_CIPHER ? HANDLER_DIGEST : HANDLER_CIPHER;
        // Four stages: no info, info of another kind, the right info without Init, and
        // initialised. A fault at an earlier stage must be the one reported.
        AlgObj *unset, *wrong, *fresh, *ready;
        KeyObj *key;
        ASSERT_EQ(AlgObj_Create(&unset), 0);
        ASSERT_EQ(AlgObj_Create(&wrong), 0);
        ASSERT_EQ(AlgObj_Create(&fresh), 0);
        ASSERT_EQ(AlgObj_Create(&ready), 0);
        ASSERT_EQ(KeyObj_Create(&key), 0);
        int p = 1;
        ASSERT_EQ(AlgObj_SetInfo(wrong, GetterOf(other), &p), 0);
        ASSERT_EQ(AlgObj_SetInfo(fresh, GetterOf(op.kind), &p), 0);
        ASSERT_EQ(AlgObj_SetInfo(ready, GetterOf(op.kind), &p), 0);
        ASSERT_EQ(InitKind(ready, op.kind), 0);

        // Random calls have codes of their own for the object: a bad one gives ALG_E_RANDOM_OBJ
        // where the other kinds give ALG_E_ALG_OBJ. Null and a dead object are treated alike.
        EXPECT_EQ(op.call(&dead, key, nullptr), random ? ALG_E_RANDOM_OBJ : ALG_E_ALG_OBJ) << op.name;
        EXPECT_EQ(op.call(nullptr, key, nullptr), random ? ALG_E_RANDOM_OBJ : ALG_E_ALG_OBJ) << op.name;
        EXPECT_EQ(op.call(unset, key, nullptr), ALG_E_NOT_SET) << op.name;
        EXPECT_EQ(op.call(wrong, key, nullptr), ALG_E_WRONG_KIND) << op.name;
        if (op.takesKey) {
            // The key is checked before the handler; a null key passes.
            EXPECT_EQ(op.call(unset, &deadKey, nullptr), ALG_E_KEY_OBJ) << op.name;
        }
        if (!op.init) {
            int notInit = random ? ALG_E_RANDOM_NOT_INIT : ALG_E_NOT_INIT;
            EXPECT_EQ(op.call(fresh, key, nullptr), notInit) << op.name;
            if (op.takesRandom) {
                // Two things are wrong with this call, and the answer names the random object, so
                // that is checked before the missing Init.
                EXPECT_EQ(op.call(fresh, key, &dead), ALG_E_RANDOM_OBJ) << op.name;
                EXPECT_EQ(op.call(ready, key, &dead), ALG_E_RANDOM_OBJ) << op.name;
            }
        }
        TestHandler *h = reinterpret_cast<TestHandler *>(ready->handler);
        // ready has already counted its Init, so the call is measured as a difference. It gets
        // fresh as its random object, which is valid but has the kind of the row, so for a cipher
        // row the object passes without being a generator.
        int before = h->calls;
        EXPECT_EQ(op.call(ready, nullptr, fresh), 0) << op.name;
        EXPECT_EQ(h->calls, before + 1) << op.name;
        if (op.init) {
            // The handler exists before Init has run, so its pointer can be taken first. The count
            // then goes from 0 to exactly 1.
            TestHandler *fh = reinterpret_cast<TestHandler *>(fresh->handler);
            EXPECT_EQ(op.call(fresh, key, nullptr), 0) << op.name;
            EXPECT_EQ(fresh->initialised, 1u) << op.name;
            EXPECT_EQ(fh->calls, 1) << op.name;
        }
        AlgObj_Destroy(&unset);
        AlgObj_Destroy(&wrong);
        AlgObj_Destroy(&fresh);
        AlgObj_Destroy(&ready);
        KeyObj_Destroy(&key);
    }
    EXPECT_EQ(q.unwiped(), 0);
    EXPECT_EQ(q.leaked(), 0);
}

TEST(AlgObj, EveryFailedAllocationGivesTheMemoryCodeAndLeaksNothing)
{
    // n picks the allocation that fails, starting from 0 with the quarantine already in place. A
    // round repeats the whole chain on new objects, and the first one that runs through without a
    // failure ends the loop.
    int n = 0;
    for (;; n++) {
        CryptQuarantine q;
        Mem_FailOnce(n);
        AlgObj *obj = nullptr;
        KeyObj *key = nullptr;
        void *upper = nullptr;
        int p = 3;
        int rc = AlgObj_Create(&obj);
        if (rc == 0) rc = KeyObj_Create(&key);
        if (rc == 0) rc = AlgObj_SetInfo(obj, kCipherTypeGetter, &p);
        if (rc == 0) rc = KeyObj_SetInfo(key, TextGetter, "a key of some length");
        if (rc == 0) rc = KeyObj_GetInfo(&upper, key, UpperGetter);
        if (rc == 0) rc = AlgObj_EncryptInit(obj, key, nullptr, nullptr);
        // Disarms a failure that has not struck yet, so it cannot hit later code. The destroy
        // calls must cope with pointers that are still null because a Create failed.
        Mem_FailOnce(-1);
        AlgObj_Destroy(&obj);
        KeyObj_Destroy(&key);
        EXPECT_EQ(q.leaked(), 0) << n;
        EXPECT_EQ(q.unwiped(), 0) << n;
        if (rc == 0) break;
        EXPECT_EQ(rc, ALG_E_MEMORY) << n;
    }
    // Guards against a loop that ends too early: n above 5 means that at least six different
    // allocations were made to fail.
    EXPECT_GT(n, 5);
}
