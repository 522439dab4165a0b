// The server certificate as the handshake sees it: its record, the host
// it names and the public key that encrypts the master key.
#include "ssl/cert.h"

#include "crypto/certobj.h"
#include "crypto/nameobj.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Reads what the handshake needs from a certificate's DER and turns a check result into go on or
// stop. Cert_CheckHost and Cert_ExtractPublicKey each parse the DER through a temporary
// certificate object and destroy it before returning, so what comes out is a result code or a heap
// copy. No state is kept between calls.
uint8_t Cert_ItemType(const CertItem *item)
{
    return item ? item->type : 0;
}

uint16_t Cert_ItemLength(const CertItem *item)
{
    return item ? item->length : 0;
}

unsigned char *Cert_ItemData(const CertItem *item)
{
    return item ? item->data : nullptr;
}

uint8_t Cert_DefaultItemType(void)
{
    return CERT_ITEM_X509;
}

int Cert_Acceptable(int result)
{
    // A stale or missing revocation list is a soft failure; an issuing
    // certificate that is not yet valid, expired or revoked is not.
    switch (result) {
    case CERT_OK:
    case CERT_CRL_EXPIRED:
    case CERT_REVOCATION_UNKNOWN:
    case CERT_CHAIN_CRL_EXPIRED:
    case CERT_CHAIN_REVOCATION_UNKNOWN:
        return 1;
    // Codes not listed above refuse, so a newly added result stops the handshake until it is named
    // here. For example, 31 gives 1 but 30 gives 0.
    default:
        return 0;
    }
}

int Cert_ExtractPublicKey(const unsigned char *der, uint16_t length, unsigned char **key,
                          uint16_t *keyLength)
{
    // The outputs are cleared before the arguments are checked, so a failed call leaves null and 0
    // wherever a pointer was given.
    if (key) *key = nullptr;
    if (keyLength) *keyLength = 0;
    if (!der || !length || !key || !keyLength) return 1;
    CryptObject *cert = nullptr;
    if (CertObj_Create(&cert) != 0) return 1;
    BerItem item = {der, length};
    CertFields f;
    int rc = 0;
    // The key length is returned in 16 bits, so an empty key or one above 65535 bytes counts as
    // undecodable rather than being cut short.
    if (CertObj_SetDer(cert, &item, nullptr) != 0 || CertObj_GetFields(&f, cert, nullptr) != 0 ||
        !f.publicKeyInfo.length || f.publicKeyInfo.length > 0xFFFF) {
        rc = 23;
    } else {
        unsigned char *copy = (unsigned char *)malloc(f.publicKeyInfo.length);
        if (!copy) {
            rc = 5;
        } else {
            // Copied while the certificate object still exists; the caller frees the copy with
            // free.
            memcpy(copy, f.publicKeyInfo.data, f.publicKeyInfo.length);
            *key = copy;
            *keyLength = (uint16_t)f.publicKeyInfo.length;
        }
    }
    CertObj_Destroy(&cert);
    return rc;
}

// The host without a trailing ":port": its length.
static size_t HostLength(const char *host)
{
    size_t n = strlen(host);
    const char *colon = strrchr(host, ':');
    if (!colon) return n;
    // A bracketed address keeps its own colons.
    if (host[0] == '[' && (colon < strchr(host, ']') || !strchr(host, ']'))) return n;
    // More than one colon without brackets is taken as a bare IPv6 address, so "::1" stays whole.
    // "[::1]:443" passes both tests and is cut to "[::1]".
    if (host[0] != '[' && strchr(host, ':') != colon) return n;
    // Only digits count as a port: "host:443" gives 4, while "host:x" keeps its full length of 6.
    for (const char *p = colon + 1; *p; ++p)
        if (!isdigit((unsigned char)*p)) return n;
    return (size_t)(colon - host);
}

int Cert_CheckHost(const CertItem *item, const char *host)
{
    if (!item || !item->data || !item->length) return CERT_BAD_DER;
    if (!host) return CERT_HOST_MISMATCH;
    size_t hostLength = HostLength(host);
    if (!hostLength) return CERT_HOST_MISMATCH;
    CryptObject *cert = nullptr;
    if (CertObj_Create(&cert) != 0) return CERT_NO_MEMORY;
    BerItem der = {item->data, item->length};
    CertFields f;
    int rc = CERT_HOST_MISMATCH;
    size_t count = 0;
    if (CertObj_SetDer(cert, &der, nullptr) != 0 || CertObj_GetFields(&f, cert, nullptr) != 0 ||
        NameObj_GetAvaCount(&count, f.subject, nullptr) != 0) {
        rc = CERT_BAD_DER;
    } else {
        static const unsigned char kCommonName[] = {0x55, 0x04, 0x03};
        // A subject may hold several common names; the first equal one ends the loop, and a
        // mismatch just moves to the next.
        for (size_t i = 0; i < count && rc != CERT_OK; ++i) {
            const unsigned char *oid, *value;
            size_t oidLength, valueLength;
            unsigned tag;
            int newRdn;
            if (NameObj_GetAva(&oid, &oidLength, &tag, &value, &valueLength, &newRdn, f.subject, i,
                               nullptr) != 0)
                break;
            if (oidLength != sizeof kCommonName || memcmp(oid, kCommonName, oidLength) != 0)
                continue;
            // Equal lengths are required first, so a prefix never matches and the loop below stays
            // inside both strings.
            if (valueLength != hostLength) continue;
            size_t k = 0;
            while (k < hostLength && tolower(value[k]) == tolower((unsigned char)host[k])) ++k;
            if (k == hostLength) rc = CERT_OK;
        }
    }
    CertObj_Destroy(&cert);
    return rc;
}
