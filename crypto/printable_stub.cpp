// Placeholder until the printable coder is built: the coding type can be
// set, and every coding call answers that it is not available.
#include "crypto/alginfo.h"

#include "crypto/crypterr.h"
#include "crypto/crypthost.h"

static void Release(AlgHandler *) {}
static int Init(AlgHandler *)
{
    return ALG_E_NOT_AVAILABLE;
}
static int Update(AlgHandler *, unsigned char *, size_t *, size_t, const unsigned char *, size_t)
{
    return ALG_E_NOT_AVAILABLE;
}
static int Final(AlgHandler *, unsigned char *, size_t *, size_t)
{
    return ALG_E_NOT_AVAILABLE;
}
static const PrintableOps kOps = {Release, Init, Init, Update, Update, Final, Final};

AlgHandler *PrintableHandler_New(const void *, AlgObj *)
{
    AlgHandler *h = static_cast<AlgHandler *>(CryptHost_Alloc(sizeof(AlgHandler)));
    if (!h) return nullptr;
    h->kind = HANDLER_PRINTABLE;
    h->ops = &kOps;
    h->size = sizeof *h;
    return h;
}
