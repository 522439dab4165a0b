// The co set: (name, data) pairs that message processing hands to its
// caller, or passes to a log function instead of keeping them.
#ifndef CORVEX_CRYPTO_COSET_H
#define CORVEX_CRYPTO_COSET_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>

typedef int (*CoSetLogFn)(CryptObject *name, const unsigned char *data, size_t length, void *arg,
                          const Crypt_ErrorSink *sink);

struct CoSetEntryData {
    CryptObject *name;
    unsigned char *data;
    size_t length;
};

struct CoSetData {
    CryptObject *entries;
    CoSetLogFn log;
    void *logArg;
};

int CoSet_Create(CryptObject **out);
void CoSet_Destroy(CryptObject **set);
int CoSet_Count(size_t *count, CryptObject *set);
int CoSet_At(CryptObject **name, const unsigned char **data, size_t *length, CryptObject *set,
             size_t index);
int CoSet_SetLog(CryptObject *set, CoSetLogFn log, void *arg);
int CoSet_GetLog(CoSetLogFn *log, void **arg, CryptObject *set);
// A null set takes nothing and succeeds.
int CoSet_Add(CryptObject *set, const BerItem *name, const BerItem *data,
              const Crypt_ErrorSink *sink);

#endif
