// Placeholder until password-based encryption is built: the types can be
// set (and read from and written to BER), and every cipher call answers
// that it is not available.
#include "crypto/alginfo.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

static void Release(AlgHandler *) {}
static int BlockLength(AlgHandler *, size_t *)
{
    return ALG_E_NOT_AVAILABLE;
}
static int Init(AlgHandler *, KeyObj *, AlgChooser, CancelArg)
{
    return ALG_E_NOT_AVAILABLE;
}
static int Update(AlgHandler *, unsigned char *, size_t *, size_t, const unsigned char *, size_t,
                  AlgObj *, CancelArg)
{
    return ALG_E_NOT_AVAILABLE;
}
static int Final(AlgHandler *, unsigned char *, size_t *, size_t, AlgObj *, CancelArg)
{
    return ALG_E_NOT_AVAILABLE;
}
static const CipherOps kOps = {Release, BlockLength, Init, Init, Update, Update, Final, Final};

AlgHandler *PbeHandler_New(const void *, AlgObj *)
{
    AlgHandler *h = static_cast<AlgHandler *>(CryptHost_Alloc(sizeof(AlgHandler)));
    if (!h) return nullptr;
    h->kind = HANDLER_CIPHER;
    h->ops = &kOps;
    h->size = sizeof *h;
    return h;
}
