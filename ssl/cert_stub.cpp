// Stand-in until the trust store and the certificate configuration exist:
// no trusted root can be made, so every server certificate is refused.
#include "ssl/cert.h"

int Cert_StatusToError(CertItem *item)
{
    if (!item) return CERT_NO_ITEM;
    item->certStatus = 0;
    item->chainStatus = 0;
    return CERT_NO_ROOTS;
}

int Cert_Configure(const char *, const char *, const char *, const char *, const char *)
{
    Cert_ReportError(2);
    Cert_ReportError(6);
    return 6;
}

int Cert_CleanUp(void)
{
    return 0;
}
