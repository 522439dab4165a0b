// Stand-in until the message readers exist: a "pem" or "pkc" file cannot
// be read.
#include "ssl/cert.h"

int Cert_ReadMessageFile(int, FILE *, int crl)
{
    return crl ? 27 : 23;
}
