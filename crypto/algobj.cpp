/*
 * Creates, checks and destroys algorithm and key objects, and passes each operation call on to the
 * handler of an algorithm object. An object starts empty and takes its info once; for an algorithm
 * object that step also makes the handler. An Init call then marks it initialised, which the later
 * update, final and generate calls require. Before entering the handler's table, each operation
 * call checks the handles it was given and that the handler is of the right kind. Infos asked for
 * in another form are converted once and kept in the object.
 */
#include "crypto/algobj.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

// Validity is judged by the addresses of these two constants, not by their values, so the checks
// and the create functions must share the same variables.
static const uint32_t kAlgTag = 0x416c674f;
static const uint32_t kKeyTag = 0x4b65794f;

// Searches by the address of the type record. The value is left alone when nothing is found, so
// callers set it to null beforehand.
static bool HasInfo(const InfoHolder *h, const void *type, void **value)
{
    for (uint32_t i = 0; i < h->infoCount; i++) {
        if (h->infos[i].type == type) {
            *value = h->infos[i].value;
            return true;
        }
    }
    return false;
}

// On failure the caller's pointer is null. An object fresh from here has neither info nor handler
// and is not initialised, all of which follows from the zero fill.
int AlgObj_Create(AlgObj **out)
{
    AlgObj *obj = static_cast<AlgObj *>(CryptHost_Alloc(sizeof(AlgObj)));
    *out = obj;
    if (!obj) return ALG_E_MEMORY;
    CryptHost_MemFill(obj, 0, sizeof *obj);
    obj->tag = &kAlgTag;
    // Pointing at itself lets AlgValid refuse a byte-for-byte copy at another address, whose self
    // would still name the original.
    obj->self = obj;
    return 0;
}

// Built like an algorithm object but with the key tag, so a handle of one sort passed as the other
// fails its check.
int KeyObj_Create(KeyObj **out)
{
    KeyObj *key = static_cast<KeyObj *>(CryptHost_Alloc(sizeof(KeyObj)));
    *out = key;
    if (!key) return ALG_E_MEMORY;
    CryptHost_MemFill(key, 0, sizeof *key);
    key->tag = &kKeyTag;
    key->self = key;
    return 0;
}

// The null test must come first, as the others read through the pointer.
static bool AlgValid(const AlgObj *obj)
{
    return obj && obj->self == obj && obj->tag == &kAlgTag;
}

static bool KeyValid(const KeyObj *key)
{
    return key && key->self == key && key->tag == &kKeyTag;
}

// The table of allocations is freed apart from its entries, and by its capacity rather than the
// entries in use, so the wipe covers the whole table.
static void ReleaseHolder(InfoHolder *h)
{
    InfoHolder_ReleaseAll(h);
    CryptHost_WipeFree(h->allocs, h->allocCapacity * sizeof *h->allocs);
    h->allocs = nullptr;
    h->allocCapacity = 0;
}

// Clears the caller's handle even when the object turns out to be invalid; such an object is
// otherwise left untouched. Null is accepted both for the handle and for the object.
void AlgObj_Destroy(AlgObj **handle)
{
    if (!handle) return;
    AlgObj *obj = *handle;
    *handle = nullptr;
    if (!AlgValid(obj)) return;
    // Made invalid before anything is released, so a check during the teardown no longer accepts
    // the object.
    obj->self = nullptr;
    if (obj->handler) {
        AlgHandler *h = obj->handler;
        // Every kind's table starts with its release operation.
        void (*release)(AlgHandler *) = *static_cast<void (*const *)(AlgHandler *)>(h->ops);
        // A kind without anything of its own to release may leave this entry null. The call comes
        // before the handler's memory is freed, and the infos go last, as a handler may still
        // refer to them.
        if (release) release(h);
        // The handler carries its own size because sizeof on the common type would miss whatever
        // fields a kind adds.
        CryptHost_WipeFree(h, h->size);
        obj->handler = nullptr;
    }
    ReleaseHolder(&obj->info);
    CryptHost_WipeFree(obj, sizeof *obj);
}

// Follows AlgObj_Destroy without the handler step, since keys have none.
void KeyObj_Destroy(KeyObj **handle)
{
    if (!handle || !*handle) return;
    KeyObj *key = *handle;
    *handle = nullptr;
    if (!KeyValid(key)) return;
    key->self = nullptr;
    ReleaseHolder(&key->info);
    CryptHost_WipeFree(key, sizeof *key);
}

// For the get slot of types that cannot be derived from another form. AlgObj_FetchInfo looks among
// the held infos first, so such a type is still returned when it was the one set.
int AlgInfo_DefaultGet(const void *, void **, AlgObj *)
{
    return ALG_E_INFO_FORM;
}

int AlgObj_Check(const AlgObj *obj)
{
    return AlgValid(obj) ? 0 : ALG_E_ALG_OBJ;
}

// Null passes, because not every operation needs random bytes; whether one can do without them is
// for its handler to decide.
int AlgObj_CheckRandom(const AlgObj *obj)
{
    return !obj || AlgValid(obj) ? 0 : ALG_E_RANDOM_OBJ;
}

// Null passes here as well. A method row that does need a key refuses it later, when
// KeyObj_FetchInfo returns the same ALG_E_KEY_OBJ.
int KeyObj_Check(const KeyObj *key)
{
    return !key || KeyValid(key) ? 0 : ALG_E_KEY_OBJ;
}

// Reads the object without testing it, so AlgObj_Check or an equal check has to come first.
int AlgObj_CheckHandler(const AlgObj *obj, HandlerKind kind)
{
    if (!obj->handler) return ALG_E_NOT_SET;
    return obj->handler->kind == kind ? 0 : ALG_E_WRONG_KIND;
}

// Tells three states apart in order: no info set yet, a handler of another kind, and a handler of
// the right kind still waiting for its Init.
int AlgObj_CheckReady(const AlgObj *obj, HandlerKind kind)
{
    int rc = AlgObj_CheckHandler(obj, kind);
    if (rc) return rc;
    return obj->initialised ? 0 : ALG_E_NOT_INIT;
}

// Takes a type record directly, without checking the object or the record's kind; AlgObj_SetInfo
// does both for callers with a getter.
int AlgObj_BindInfo(AlgObj *obj, const void *type, const void *info)
{
    // An algorithm object takes its info once; to change algorithm or parameters a new object is
    // needed.
    if (obj->info.infoCount) return ALG_E_INFO_SET;
    const AlgInfoClass *cls = static_cast<const AlgInfoType *>(type)->cls;
    int rc = cls->set(type, obj, info);
    if (rc) return rc;
    // Made after set, so that the class can build the handler from the info just stored. A null
    // result is reported as lack of memory.
    obj->handler = cls->newHandler(type, obj);
    return obj->handler ? 0 : ALG_E_MEMORY;
}

int AlgObj_SetInfo(AlgObj *obj, InfoTypeGetter getter, const void *info)
{
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    const void *type = nullptr;
    // The getter both delivers the record and says which sort it is. A key getter is refused here,
    // before its record could be read as an AlgInfoType.
    if (getter(&type) != INFO_ALG) return ALG_E_KEY_INFO_TYPE;
    return AlgObj_BindInfo(obj, type, info);
}

// Returns the info in the wanted form. One already held is returned directly; otherwise the type's
// get derives it from the others, and the result is added to the list, so a second request finds
// the same pointer. The value stays null on every failure.
int AlgObj_FetchInfo(void **value, AlgObj *obj, const void *type)
{
    *value = nullptr;
    if (obj->info.infoCount == 0) return ALG_E_NOT_SET;
    if (HasInfo(&obj->info, type, value)) return 0;
    void *converted = nullptr;
    int rc = static_cast<const AlgInfoType *>(type)->cls->get(type, &converted, obj);
    if (rc) return rc;
    // The caller is given the value only once it is recorded; if adding it fails, the conversion
    // counts as failed.
    if ((rc = InfoHolder_AddInfo(&obj->info, type, converted)) != 0) return rc;
    *value = converted;
    return 0;
}

int AlgObj_GetInfo(void **value, AlgObj *obj, InfoTypeGetter getter)
{
    *value = nullptr;
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    const void *type = nullptr;
    if (getter(&type) != INFO_ALG) return ALG_E_KEY_INFO_TYPE;
    return AlgObj_FetchInfo(value, obj, type);
}

// A key also takes its info once. KeyObj_Check lets null through, so the null test below is needed
// before the key is read; a getter of the wrong sort is reported ahead of a null key.
int KeyObj_SetInfo(KeyObj *key, InfoTypeGetter getter, const void *info)
{
    int rc = KeyObj_Check(key);
    if (rc) return rc;
    const void *type = nullptr;
    if (getter(&type) != INFO_KEY) return ALG_E_WRONG_KIND;
    if (!key) return ALG_E_KEY_OBJ;
    if (key->info.infoCount) return ALG_E_KEY_SET;
    return static_cast<const KeyInfoType *>(type)->set(key, info);
}

// Works like AlgObj_FetchInfo for keys. AlgMethod_Bind calls it with the key form of each row, so
// a key set in one form can gather further forms as it is bound to methods.
int KeyObj_FetchInfo(void **value, KeyObj *key, const void *type)
{
    *value = nullptr;
    if (!key) return ALG_E_KEY_OBJ;
    if (key->info.infoCount == 0) return ALG_E_KEY_NOT_SET;
    if (HasInfo(&key->info, type, value)) return 0;
    void *converted = nullptr;
    int rc = static_cast<const KeyInfoType *>(type)->get(&converted, key);
    if (rc) return rc;
    if ((rc = InfoHolder_AddInfo(&key->info, type, converted)) != 0) return rc;
    *value = converted;
    return 0;
}

// The checked entry for callers that hold a getter; the fetch itself refuses a null key.
int KeyObj_GetInfo(void **value, KeyObj *key, InfoTypeGetter getter)
{
    *value = nullptr;
    int rc = KeyObj_Check(key);
    if (rc) return rc;
    const void *type = nullptr;
    if (getter(&type) != INFO_KEY) return ALG_E_WRONG_KIND;
    return KeyObj_FetchInfo(value, key, type);
}

// The check sequences of the operation calls.

template <typename Ops> static const Ops *OpsOf(const AlgObj *obj)
{
    // Nothing here verifies the table's type: the caller must first have matched the handler kind
    // that goes with Ops.
    return static_cast<const Ops *>(obj->handler->ops);
}

// The checks ahead of an Init: the object, then the key where the operation takes one, then the
// handler kind. The initialised mark is not asked for, as it is the Init that sets it.
static int Kind(AlgObj *obj, HandlerKind kind, const KeyObj *key, bool checkKey)
{
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    if (checkKey && (rc = KeyObj_Check(key)) != 0) return rc;
    return AlgObj_CheckHandler(obj, kind);
}

// The checks ahead of an update or final call. Their order settles which error is returned when
// several things are wrong: the object first, then the random object, then the handler and its
// state.
static int Ready(AlgObj *obj, HandlerKind kind, const AlgObj *random, bool checkRandom)
{
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    if (checkRandom && (rc = AlgObj_CheckRandom(random)) != 0) return rc;
    return AlgObj_CheckReady(obj, kind);
}

// Only an Init that succeeds sets the mark that AlgObj_CheckReady looks for; the handler's own
// code is passed back unchanged.
static int Initialised(AlgObj *obj, int rc)
{
    if (rc == 0) obj->initialised = 1;
    return rc;
}

// The object has a single mark for both directions, so the checks cannot tell which Init ran.
// Callers must follow this one with the encrypt calls.
int AlgObj_EncryptInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_CIPHER, key, true);
    if (rc) return rc;
    return Initialised(obj, OpsOf<CipherOps>(obj)->encryptInit(obj->handler, key, chooser, cancel));
}

// Only handles, kind and state are checked at this level; buffers, lengths and max go to the
// handler as given.
int AlgObj_EncryptUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_CIPHER, random, true);
    if (rc) return rc;
    return OpsOf<CipherOps>(obj)->encryptUpdate(obj->handler, out, outLen, max, in, inLen, random,
                                                cancel);
}

// The mark stays set after a final call, so the checks here do not ask for a new Init before the
// next message.
int AlgObj_EncryptFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_CIPHER, random, true);
    if (rc) return rc;
    return OpsOf<CipherOps>(obj)->encryptFinal(obj->handler, out, outLen, max, random, cancel);
}

// The key may be null as far as this call is concerned; the handler and the chosen method row
// decide whether one is needed.
int AlgObj_DecryptInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_CIPHER, key, true);
    if (rc) return rc;
    return Initialised(obj, OpsOf<CipherOps>(obj)->decryptInit(obj->handler, key, chooser, cancel));
}

int AlgObj_DecryptUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_CIPHER, random, true);
    if (rc) return rc;
    return OpsOf<CipherOps>(obj)->decryptUpdate(obj->handler, out, outLen, max, in, inLen, random,
                                                cancel);
}

// Takes a random object like the encrypt side, and null is accepted for it.
int AlgObj_DecryptFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_CIPHER, random, true);
    if (rc) return rc;
    return OpsOf<CipherOps>(obj)->decryptFinal(obj->handler, out, outLen, max, random, cancel);
}

// Digests share the cipher Init's parameters, so a key can be passed on to the handler; for one
// that needs none, null gets through the check.
int AlgObj_DigestInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_DIGEST, key, true);
    if (rc) return rc;
    return Initialised(obj, OpsOf<DigestOps>(obj)->init(obj->handler, key, chooser, cancel));
}

// A digest update has no random object, so that check is turned off and a null stands in its
// place.
int AlgObj_DigestUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_DIGEST, nullptr, false);
    if (rc) return rc;
    return OpsOf<DigestOps>(obj)->update(obj->handler, data, length, cancel);
}

int AlgObj_DigestFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                       CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_DIGEST, nullptr, false);
    if (rc) return rc;
    return OpsOf<DigestOps>(obj)->final(obj->handler, out, outLen, max, cancel);
}

// Signing and verifying use one handler kind and one mark, so the update and final calls must be
// those that belong to the Init.
int AlgObj_SignInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_SIGNATURE, key, true);
    if (rc) return rc;
    return Initialised(obj, OpsOf<SignatureOps>(obj)->signInit(obj->handler, key, chooser, cancel));
}

int AlgObj_SignUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_SIGNATURE, nullptr, false);
    if (rc) return rc;
    return OpsOf<SignatureOps>(obj)->signUpdate(obj->handler, data, length, cancel);
}

// Random bytes come in only at the final step, which is why SignUpdate has no such parameter.
int AlgObj_SignFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                     CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_SIGNATURE, random, true);
    if (rc) return rc;
    return OpsOf<SignatureOps>(obj)->signFinal(obj->handler, out, outLen, max, random, cancel);
}

int AlgObj_VerifyInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_SIGNATURE, key, true);
    if (rc) return rc;
    return Initialised(obj,
                       OpsOf<SignatureOps>(obj)->verifyInit(obj->handler, key, chooser, cancel));
}

int AlgObj_VerifyUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_SIGNATURE, nullptr, false);
    if (rc) return rc;
    return OpsOf<SignatureOps>(obj)->verifyUpdate(obj->handler, data, length, cancel);
}

// There is no output buffer: the outcome of the verification reaches the caller only through the
// return code.
int AlgObj_VerifyFinal(AlgObj *obj, const unsigned char *signature, size_t length,
                       AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_SIGNATURE, random, true);
    if (rc) return rc;
    return OpsOf<SignatureOps>(obj)->verifyFinal(obj->handler, signature, length, random, cancel);
}

// A random object is checked as one: an invalid handle is 539, and one
// that was never initialised 538.
static int RandomReady(AlgObj *obj, bool needInit)
{
    // Tested directly instead of through AlgObj_Check, which would report a bad algorithm object.
    // Unlike an optional random argument, null is refused.
    if (!AlgValid(obj)) return ALG_E_RANDOM_OBJ;
    int rc = needInit ? AlgObj_CheckReady(obj, HANDLER_RANDOM)
                      : AlgObj_CheckHandler(obj, HANDLER_RANDOM);
    // Only the missing Init gets a code of its own; an object without info or of another kind
    // keeps the ordinary code.
    return rc == ALG_E_NOT_INIT ? ALG_E_RANDOM_NOT_INIT : rc;
}

// Asks only for the handler kind, since the object cannot be initialised yet on its first use.
int AlgObj_RandomInit(AlgObj *obj, AlgChooser chooser, CancelArg cancel)
{
    int rc = RandomReady(obj, false);
    if (rc) return rc;
    return Initialised(obj, OpsOf<RandomOps>(obj)->init(obj->handler, chooser, cancel));
}

// Seeding needs a bound method to take the bytes, so it comes after RandomInit and may be
// repeated.
int AlgObj_RandomUpdate(AlgObj *obj, const unsigned char *seed, size_t length, CancelArg cancel)
{
    int rc = RandomReady(obj, true);
    if (rc) return rc;
    return OpsOf<RandomOps>(obj)->update(obj->handler, seed, length, cancel);
}

int AlgObj_GenerateRandom(AlgObj *obj, unsigned char *out, size_t count, CancelArg cancel)
{
    int rc = RandomReady(obj, true);
    if (rc) return rc;
    return OpsOf<RandomOps>(obj)->generate(obj->handler, out, count, cancel);
}

// Serves both key pairs and parameters. There is no key to check, as this kind makes keys rather
// than using one.
int AlgObj_GenerateInit(AlgObj *obj, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_GENERATION, nullptr, false);
    if (rc) return rc;
    return Initialised(obj, OpsOf<GenerationOps>(obj)->init(obj->handler, chooser, cancel));
}

// The checks are written out because Ready has no place for two keys. Null keys pass them and
// reach the handler.
int AlgObj_GenerateKeypair(AlgObj *obj, KeyObj *publicKey, KeyObj *privateKey, AlgObj *random,
                           CancelArg cancel)
{
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    if ((rc = KeyObj_Check(publicKey)) != 0 || (rc = KeyObj_Check(privateKey)) != 0) return rc;
    if ((rc = AlgObj_CheckRandom(random)) != 0) return rc;
    if ((rc = AlgObj_CheckReady(obj, HANDLER_GENERATION)) != 0) return rc;
    return OpsOf<GenerationOps>(obj)->generateKeypair(obj->handler, publicKey, privateKey, random,
                                                      cancel);
}

int AlgObj_GenerateParameters(AlgObj *obj, AlgObj *result, AlgObj *random, CancelArg cancel)
{
    int rc = AlgObj_Check(obj);
    if (rc) return rc;
    // The result must be a real object: AlgObj_Check refuses null, whereas the random object after
    // it may be null.
    if ((rc = AlgObj_Check(result)) != 0) return rc;
    if ((rc = AlgObj_CheckRandom(random)) != 0) return rc;
    if ((rc = AlgObj_CheckReady(obj, HANDLER_GENERATION)) != 0) return rc;
    return OpsOf<GenerationOps>(obj)->generateParameters(obj->handler, result, random, cancel);
}

// Takes no key, chooser or cancel callback, so no method row is picked at this level.
int AlgObj_EncodeInit(AlgObj *obj)
{
    int rc = Kind(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return Initialised(obj, OpsOf<PrintableOps>(obj)->encodeInit(obj->handler));
}

// Like the cipher updates, passes the room in the output buffer on to the handler without testing
// it.
int AlgObj_EncodeUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen)
{
    int rc = Ready(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return OpsOf<PrintableOps>(obj)->encodeUpdate(obj->handler, out, outLen, max, in, inLen);
}

int AlgObj_EncodeFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max)
{
    int rc = Ready(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return OpsOf<PrintableOps>(obj)->encodeFinal(obj->handler, out, outLen, max);
}

// Uses the same handler and the same mark as encoding, so an Init is needed whenever the object
// changes direction.
int AlgObj_DecodeInit(AlgObj *obj)
{
    int rc = Kind(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return Initialised(obj, OpsOf<PrintableOps>(obj)->decodeInit(obj->handler));
}

int AlgObj_DecodeUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen)
{
    int rc = Ready(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return OpsOf<PrintableOps>(obj)->decodeUpdate(obj->handler, out, outLen, max, in, inLen);
}

// Needed after the last update, so that the handler can finish what is still pending and report
// any remaining output.
int AlgObj_DecodeFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max)
{
    int rc = Ready(obj, HANDLER_PRINTABLE, nullptr, false);
    if (rc) return rc;
    return OpsOf<PrintableOps>(obj)->decodeFinal(obj->handler, out, outLen, max);
}

// Must succeed before either phase, which both ask for the mark it sets.
int AlgObj_KeyAgreeInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel)
{
    int rc = Kind(obj, HANDLER_KEY_AGREEMENT, key, true);
    if (rc) return rc;
    return Initialised(obj, OpsOf<KeyAgreeOps>(obj)->init(obj->handler, key, chooser, cancel));
}

// The random object goes in here because this phase creates the party's own value; phase 2 has no
// use for one.
int AlgObj_KeyAgreePhase1(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                          AlgObj *random, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_KEY_AGREEMENT, random, true);
    if (rc) return rc;
    return OpsOf<KeyAgreeOps>(obj)->phase1(obj->handler, out, outLen, max, random, cancel);
}

// The input is the value received from the other party. The checks do not record whether phase 1
// has run, so keeping the order is up to the caller.
int AlgObj_KeyAgreePhase2(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                          const unsigned char *in, size_t inLen, CancelArg cancel)
{
    int rc = Ready(obj, HANDLER_KEY_AGREEMENT, nullptr, false);
    if (rc) return rc;
    return OpsOf<KeyAgreeOps>(obj)->phase2(obj->handler, out, outLen, max, in, inLen, cancel);
}
