// Algorithm and key objects: an algorithm object carries one algorithm
// with its parameters and the running state of one operation (its
// handler); a key object holds one key in the forms asked of it. Info
// types are named by their getter functions. Every call returns 0 or an
// algorithm-layer code (crypterr.h).
#ifndef CORVEX_CRYPTO_ALGOBJ_H
#define CORVEX_CRYPTO_ALGOBJ_H

#include "crypto/bignum.h"

#include <stddef.h>
#include <stdint.h>

// Used here only through pointers, so the header needs no more than the name. An AlgChooser is an
// array of such pointers, and a reader walks it until it meets the null one.
struct AlgMethod;
// A list of method rows ended by a null pointer; the first that fits wins.
typedef const AlgMethod *const *AlgChooser;

// One block the holder must dispose of. InfoHolder_Track sets release to null, so a block that
// needs its own release function must have it put into its entry after tracking.
struct AllocEntry {
    void *block;
    // The number of bytes wiped when release is null. It has to match the block, so
    // InfoHolder_Realloc updates it together with the pointer.
    size_t size;
    void (*release)(void *block); // null: wiped over size and freed
};

// The type is compared by address and not by contents, so an info type needs one record with one
// address for all its users. The value is not freed through this entry; it goes away with the
// holder only if it was tracked as an allocation.
struct InfoEntry {
    const void *type;
    void *value;
};

// Two tables in one: the blocks to free and the infos that may point into them. The alloc table
// has spare room, counted by allocCapacity, while the info array is resized for each new info.
struct InfoHolder {
    uint32_t allocCount;
    uint32_t allocCapacity;
    // Not an entry of itself. InfoHolder_ReleaseAll frees the blocks listed here but keeps the
    // table and its capacity for further use.
    AllocEntry *allocs;
    uint32_t infoCount;
    InfoEntry *infos; // itself a tracked allocation
};

// Entries added to the alloc table each time it is full: from 0 to 10, then 20, so the 11th
// tracked block is the first to cause a copy of existing entries.
enum { INFO_ALLOC_GROWTH = 10 };

// Hands the block over to the holder. On failure the block is wiped and freed and the caller's
// pointer set to null, so the caller must not free it again.
int InfoHolder_Track(InfoHolder *holder, void **block, size_t size);
// The block stays with the holder until InfoHolder_ReleaseAll; there is no call to give back a
// single block.
int InfoHolder_Alloc(InfoHolder *holder, void **out, size_t size);
// Copies size bytes from src, so the caller may change or free its own data afterwards.
int InfoHolder_AllocCopy(InfoHolder *holder, void **out, const void *src, size_t size);
// Keeps the block and its entry when the new size cannot be had.
int InfoHolder_Realloc(InfoHolder *holder, void **block, size_t size);
// Makes each pointer into tracked memory invalid, including info values that were allocated from
// the holder.
void InfoHolder_ReleaseAll(InfoHolder *holder);
// Does not look for an info of the same type. A second one is stored behind the first, and both
// lookups go on returning the first.
int InfoHolder_AddInfo(InfoHolder *holder, const void *type, void *value);
// Null means either that no such info is held or that its value is null; InfoHolder_Lookup tells
// the two apart.
void *InfoHolder_FindInfo(const InfoHolder *holder, const void *type);
// True when an info of the type is held (its value may be null).
bool InfoHolder_Lookup(const InfoHolder *holder, const void *type, void **value);

// Getter results.
enum { INFO_ALG = 0, INFO_KEY = 1 };
// The record comes back as an untyped pointer, so the result is what says whether it belongs to an
// algorithm or to a key.
typedef int (*InfoTypeGetter)(const void **record);

struct AlgObj;
struct KeyObj;
struct AlgHandler;

// Each function is handed the type record, so one class can serve several info types and tell them
// apart by it.
struct AlgInfoClass {
    int (*set)(const void *type, AlgObj *obj, const void *info);
    AlgHandler *(*newHandler)(const void *type, AlgObj *obj);
    int (*get)(const void *type, void **value, AlgObj *obj);
};

struct AlgInfoType {
    const AlgInfoClass *cls;
};

// Unlike the class functions of an algorithm info, these are not given the record, so they cannot
// tell which type they were called for. A key info type that behaves differently needs functions
// of its own.
struct KeyInfoType {
    int (*set)(KeyObj *key, const void *info);
    int (*get)(void **value, KeyObj *key);
};

// The get function of a class whose infos cannot be converted.
int AlgInfo_DefaultGet(const void *type, void **value, AlgObj *obj);

// Starts at 1, so zeroed memory does not carry a valid kind. The kind says which of the ops
// structs below the handler's untyped ops pointer refers to.
enum HandlerKind {
    HANDLER_PRINTABLE = 1,
    HANDLER_CIPHER,
    HANDLER_DIGEST,
    HANDLER_RANDOM,
    HANDLER_GENERATION,
    HANDLER_SIGNATURE,
    HANDLER_KEY_AGREEMENT,
};

// Every handler begins so; its memory (size bytes from CryptHost_Alloc)
// is wiped and freed by the framework after its release operation.
struct AlgHandler {
    HandlerKind kind;
    // Must match kind: HANDLER_CIPHER goes with CipherOps, HANDLER_DIGEST with DigestOps and so
    // on. The compiler cannot check this, and a wrong pair would call a function through the wrong
    // signature.
    const void *ops;
    // The size of the whole handler, including whatever a concrete handler keeps behind this head,
    // because this is the length that gets wiped.
    size_t size;
};

typedef const Crypt_CancelCallback *CancelArg;

// In all seven ops structs release is the first member and has the same signature, so it sits in
// the same place whatever the kind. Keep that when adding a struct.
struct PrintableOps {
    void (*release)(AlgHandler *h);
    int (*encodeInit)(AlgHandler *h);
    int (*decodeInit)(AlgHandler *h);
    int (*encodeUpdate)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen);
    int (*decodeUpdate)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen);
    int (*encodeFinal)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max);
    int (*decodeFinal)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max);
};

// Both directions share one handler. The init function called settles the direction, and the
// update and final functions of the same direction belong to it.
struct CipherOps {
    void (*release)(AlgHandler *h);
    int (*blockLength)(AlgHandler *h, size_t *length);
    int (*encryptInit)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*decryptInit)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*encryptUpdate)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel);
    int (*decryptUpdate)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel);
    int (*encryptFinal)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel);
    int (*decryptFinal)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel);
};

// The key argument of init lets a keyed digest use the same struct as a plain one.
struct DigestOps {
    void (*release)(AlgHandler *h);
    int (*init)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*update)(AlgHandler *h, const unsigned char *data, size_t length, CancelArg cancel);
    int (*final)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, CancelArg cancel);
};

struct RandomOps {
    void (*release)(AlgHandler *h);
    int (*init)(AlgHandler *h, AlgChooser chooser, CancelArg cancel);
    int (*update)(AlgHandler *h, const unsigned char *seed, size_t length, CancelArg cancel);
    // Has no outLen, so a shorter result cannot be reported: it either fills all count bytes or
    // returns an error.
    int (*generate)(AlgHandler *h, unsigned char *out, size_t count, CancelArg cancel);
};

struct GenerationOps {
    void (*release)(AlgHandler *h);
    int (*init)(AlgHandler *h, AlgChooser chooser, CancelArg cancel);
    // Fills two key objects that the caller has already created; it gets no means to hand back new
    // ones.
    int (*generateKeypair)(AlgHandler *h, KeyObj *publicKey, KeyObj *privateKey, AlgObj *random,
                           CancelArg cancel);
    int (*generateParameters)(AlgHandler *h, AlgObj *result, AlgObj *random, CancelArg cancel);
};

struct SignatureOps {
    void (*release)(AlgHandler *h);
    int (*signInit)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*verifyInit)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*signUpdate)(AlgHandler *h, const unsigned char *data, size_t length, CancelArg cancel);
    int (*verifyUpdate)(AlgHandler *h, const unsigned char *data, size_t length, CancelArg cancel);
    int (*signFinal)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                     CancelArg cancel);
    // The signature is input here and there is no output, so the verdict is in the return code
    // alone. A caller that ignores it has verified nothing.
    int (*verifyFinal)(AlgHandler *h, const unsigned char *signature, size_t length,
                       AlgObj *random, CancelArg cancel);
};

// Phase 1 only gives output, while phase 2 also takes input, as in a Diffie-Hellman exchange: the
// own public value goes out first, then the other side's value comes in.
struct KeyAgreeOps {
    void (*release)(AlgHandler *h);
    int (*init)(AlgHandler *h, KeyObj *key, AlgChooser chooser, CancelArg cancel);
    int (*phase1)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                  CancelArg cancel);
    int (*phase2)(AlgHandler *h, unsigned char *out, size_t *outLen, size_t max,
                  const unsigned char *in, size_t inLen, CancelArg cancel);
};

struct AlgObj {
    InfoHolder info;
    AlgHandler *handler;
    uint32_t initialised;
    const void *tag;
    AlgObj *self;
};

struct KeyObj {
    InfoHolder info;
    const void *tag;
    KeyObj *self;
};

int AlgObj_Create(AlgObj **out);
void AlgObj_Destroy(AlgObj **handle);
int KeyObj_Create(KeyObj **out);
void KeyObj_Destroy(KeyObj **handle);

int AlgObj_SetInfo(AlgObj *obj, InfoTypeGetter getter, const void *info);
// Takes the type record itself, where AlgObj_SetInfo takes the getter that yields it.
// AlgObj_FetchInfo and AlgObj_GetInfo differ in the same way.
int AlgObj_BindInfo(AlgObj *obj, const void *type, const void *info);
int AlgObj_GetInfo(void **value, AlgObj *obj, InfoTypeGetter getter);
int AlgObj_FetchInfo(void **value, AlgObj *obj, const void *type);
int KeyObj_SetInfo(KeyObj *key, InfoTypeGetter getter, const void *info);
int KeyObj_GetInfo(void **value, KeyObj *key, InfoTypeGetter getter);
// KeyObj_GetInfo by record; a null key gives 530.
int KeyObj_FetchInfo(void **value, KeyObj *key, const void *type);

int AlgObj_Check(const AlgObj *obj);
int AlgObj_CheckRandom(const AlgObj *obj);
int KeyObj_Check(const KeyObj *key);
int AlgObj_CheckHandler(const AlgObj *obj, HandlerKind kind);
int AlgObj_CheckReady(const AlgObj *obj, HandlerKind kind);

// The operation calls from here on have the parameters of the ops functions above, with the
// algorithm object in place of the handler. A change to one signature therefore has to be made in
// both places.
int AlgObj_EncryptInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_EncryptUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel);
int AlgObj_EncryptFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel);
int AlgObj_DecryptInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_DecryptUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                         const unsigned char *in, size_t inLen, AlgObj *random, CancelArg cancel);
int AlgObj_DecryptFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        AlgObj *random, CancelArg cancel);
int AlgObj_DigestInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_DigestUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel);
int AlgObj_DigestFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                       CancelArg cancel);
int AlgObj_SignInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_SignUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel);
int AlgObj_SignFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max, AlgObj *random,
                     CancelArg cancel);
int AlgObj_VerifyInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_VerifyUpdate(AlgObj *obj, const unsigned char *data, size_t length, CancelArg cancel);
int AlgObj_VerifyFinal(AlgObj *obj, const unsigned char *signature, size_t length,
                       AlgObj *random, CancelArg cancel);
int AlgObj_RandomInit(AlgObj *obj, AlgChooser chooser, CancelArg cancel);
int AlgObj_RandomUpdate(AlgObj *obj, const unsigned char *seed, size_t length, CancelArg cancel);
int AlgObj_GenerateRandom(AlgObj *obj, unsigned char *out, size_t count, CancelArg cancel);
int AlgObj_GenerateInit(AlgObj *obj, AlgChooser chooser, CancelArg cancel);
int AlgObj_GenerateKeypair(AlgObj *obj, KeyObj *publicKey, KeyObj *privateKey, AlgObj *random,
                           CancelArg cancel);
// Up to three algorithm objects meet here: obj runs the generation, result receives the parameters
// and random supplies random bytes.
int AlgObj_GenerateParameters(AlgObj *obj, AlgObj *result, AlgObj *random, CancelArg cancel);
int AlgObj_EncodeInit(AlgObj *obj);
int AlgObj_EncodeUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen);
int AlgObj_EncodeFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max);
int AlgObj_DecodeInit(AlgObj *obj);
int AlgObj_DecodeUpdate(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                        const unsigned char *in, size_t inLen);
int AlgObj_DecodeFinal(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max);
int AlgObj_KeyAgreeInit(AlgObj *obj, KeyObj *key, AlgChooser chooser, CancelArg cancel);
int AlgObj_KeyAgreePhase1(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                          AlgObj *random, CancelArg cancel);
int AlgObj_KeyAgreePhase2(AlgObj *obj, unsigned char *out, size_t *outLen, size_t max,
                          const unsigned char *in, size_t inLen, CancelArg cancel);

#endif
