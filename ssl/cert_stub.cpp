// Stand-in until the trust store exists: no trusted root and no database
// can be made, so every server certificate is refused and no certificate
// file loads.
#include "ssl/cert.h"

#include <stdlib.h>
#include <string.h>

static CertConfig g_config = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 1, 10};

CertConfig *Cert_State(void)
{
    return &g_config;
}

const Crypt_ErrorSink *Cert_Sink(void)
{
    return nullptr;
}

int Cert_InitTrustedRoots(void)
{
    Cert_ReportError(12);
    return 12;
}

int Cert_StatusToError(CertItem *item)
{
    if (!item) return CERT_NO_ITEM;
    item->certStatus = 0;
    item->chainStatus = 0;
    return CERT_NO_ROOTS;
}

int Cert_LoadFile(const char *name, CryptObject **cert, int crl)
{
    if (cert) *cert = nullptr;
    if (!name || !*name || (!crl && !cert)) return 1;
    if (!Cert_HasSuffix(name, "pem") && !Cert_HasSuffix(name, "pkc") && !Cert_HasSuffix(name, "der"))
        return 13;
    return crl ? 27 : 23;
}

int Cert_CleanUp(void)
{
    CertConfig *c = &g_config;
    if (c->privateKey) memset(c->privateKey, 0, c->privateKeyLength);
    free(c->ownCert);
    free(c->ownKey);
    free(c->privateKey);
    free(c->identity);
    memset(c, 0, sizeof *c);
    c->verifyMode = 1;
    c->verifyDepth = 10;
    return 0;
}
