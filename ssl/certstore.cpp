// The trust store, the certificate database beside it and the check of
// the certificate a server presents.
#include "ssl/cert.h"

#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/meset.h"
#include "crypto/youset.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Keeps the trusted root keys, the certificate database and the certificate configuration as
// process-wide state, and checks certificates against them. Cert_InitTrustedRoots copies the
// built-in table into a linked list and opens the database; each check then builds a fresh set
// from that list and destroys it afterwards. Cert_StatusToError calls Cert_Validate, which first
// has Cert_VerifySignature test the signature and then asks for the status of the certificate and
// its chain. Cert_CleanUp releases everything, after which the roots and database can be set up
// again.
struct RootNode {
    RootNode *prev;
    Cert_TrustedRootRow *row;
    RootNode *next;
};
// Owns its nodes and their row copies. New nodes go in at last, so first to next follows the order
// of the table.
struct RootList {
    RootNode *first;
    RootNode *last;
};

RootList *g_roots;
CryptHost_CertDbMethods g_methods;
Crypt_ErrorSink g_sink;
int g_databaseOpen;
int g_cleanedUp;
CertConfig g_config = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 1, 10};

int NoSetup(CryptCertDb *, void *)
{
    return 0;
}

// Walks backwards from last and sets the caller's pointer to null, so g_roots reads as not loaded
// afterwards. What a row's name points to belongs to the table and is not freed.
void FreeRootList(RootList **list)
{
    if (!list || !*list) return;
    RootNode *node = (*list)->last;
    while (node) {
        RootNode *prev = node->prev;
        free(node->row);
        free(node);
        node = prev;
    }
    free(*list);
    *list = nullptr;
}

// The length must still be the block's real one, so Cert_CleanUp sets the lengths to zero only
// after these calls.
void WipeFree(unsigned char **block, size_t length)
{
    if (*block) {
        memset(*block, 0, length);
        free(*block);
    }
    *block = nullptr;
}

} // namespace

CertConfig *Cert_State(void)
{
    return &g_config;
}

// The table can be fetched at any time, but its db is null until Cert_OpenDatabase has run;
// Cert_ReadArmoredFile relies on that test.
const CryptHost_CertDbMethods *Cert_DbMethods(void)
{
    return &g_methods;
}

const Crypt_ErrorSink *Cert_Sink(void)
{
    return &g_sink;
}

// Repeated calls do nothing while the database is open. The open flag is set only after success,
// so a failed attempt can be repeated.
int Cert_OpenDatabase(void)
{
    if (g_databaseOpen) return 0;
    CryptHost_InitCertDbMethods(&g_methods);
    if (CryptHost_NewCertDb(&g_methods.db, NoSetup, nullptr) != 0) {
        Cert_ReportError(12);
        return 12;
    }
    g_sink.callback = Cert_ErrorText;
    g_sink.arg = nullptr;
    g_databaseOpen = 1;
    // Arms Cert_CleanUp again after an earlier clean-up.
    g_cleanedUp = 0;
    return 0;
}

int Cert_InitTrustedRoots(void)
{
    if (g_roots) return 0;
    RootList *list = (RootList *)calloc(1, sizeof *list);
    if (!list) return 5;
    // The table ends at the row whose name is null.
    for (const Cert_TrustedRootRow *row = Cert_TrustedRootTable; row->name; ++row) {
        RootNode *node = (RootNode *)calloc(1, sizeof *node);
        Cert_TrustedRootRow *copy = node ? (Cert_TrustedRootRow *)malloc(sizeof *copy) : nullptr;
        // Covers both failed allocations: node may be null or hold no row yet. It is not linked in
        // at this point, so it is freed apart from the list.
        if (!copy) {
            free(node);
            FreeRootList(&list);
            return 5;
        }
        *copy = *row;
        node->row = copy;
        node->prev = list->last;
        if (list->last) list->last->next = node;
        else list->first = node;
        list->last = node;
    }
    g_roots = list;
    // If the database fails to open, the roots go too; otherwise the test at the top would report
    // success on the next call with no database.
    if (Cert_OpenDatabase() != 0) {
        FreeRootList(&g_roots);
        return 12;
    }
    return 0;
}

// The caller destroys the set. A result of 0 does not promise one: with no roots loaded *set stays
// null, which is why callers test both.
int Cert_MakeRootYouSet(CryptObject **set)
{
    if (!set) return CRYPT_E_MEMORY;
    *set = nullptr;
    if (!g_roots) return 0;
    int rc = YouSet_Create(set);
    if (rc) return rc;
    for (RootNode *node = g_roots->first; node; node = node->next) {
        rc = YouSet_AddRootKey(nullptr, *set, node->row->name, node->row->nameLength,
                               node->row->key, node->row->keyLength);
        // A set with only some of the roots is never handed out.
        if (rc) {
            YouSet_Destroy(set);
            return rc;
        }
    }
    return 0;
}

// Follows the same rules as Cert_MakeRootYouSet, including the null set with result 0.
int Cert_MakeRootMeSet(CryptObject **set)
{
    if (!set) return CRYPT_E_MEMORY;
    *set = nullptr;
    if (!g_roots) return 0;
    int rc = MeSet_Create(set);
    if (rc) return rc;
    for (RootNode *node = g_roots->first; node; node = node->next) {
        rc = MeSet_AddRootKey(nullptr, *set, node->row->name, node->row->nameLength,
                              node->row->key, node->row->keyLength);
        if (rc) {
            MeSet_Destroy(set);
            return rc;
        }
    }
    return 0;
}

int Cert_InitDbMethods2(CryptHost_CertDbMethods *table)
{
    if (!table) return 1;
    CryptHost_InitCertDbMethods2(table);
    return 0;
}

// Looks up a chain for the issuer's name and verifies the signature with the chain at that index.
// CERT_NO_ROOTS covers both a missing root set and an issuer for which no chain can be added.
int Cert_VerifySignature(const unsigned char *der, uint16_t length)
{
    if (!der || !length) return CERT_BAD_DER;
    CryptObject *cert = nullptr, *set = nullptr;
    if (CertObj_Create(&cert) != 0) return 1;
    BerItem item = {der, length};
    int rc = 0;
    CertFields f;
    size_t index = 0;
    if (CertObj_SetDer(cert, &item, &g_sink) != 0) rc = CERT_BAD_DER;
    else if (Cert_MakeRootYouSet(&set) != 0 || !set) rc = CERT_NO_ROOTS;
    else if (CertObj_GetFields(&f, cert, &g_sink) != 0) rc = 1;
    else if (YouSet_AddChainForName(&index, set, f.issuer, &g_methods, &g_sink, nullptr) != 0)
        rc = CERT_NO_ROOTS;
    else if (CertObj_VerifySignature(cert, set, index, &g_sink, nullptr) != 0) rc = 1;
    CertObj_Destroy(&cert);
    if (set) YouSet_Destroy(&set);
    return rc;
}

int Cert_Validate(const unsigned char *der, uint16_t length, int32_t *certStatus,
                  int32_t *chainStatus)
{
    if (!der || !length) return CERT_BAD_DER;
    // Bytes that are no certificate say so, rather than a bad signature.
    int verified = Cert_VerifySignature(der, length);
    if (verified == CERT_BAD_DER) return CERT_BAD_DER;
    // No issuer key to check the signature with: the issuer is not trusted.
    if (verified == CERT_NO_ROOTS) return CERT_UNTRUSTED_ISSUER;
    if (verified != 0) return CERT_BAD_SIGNATURE;
    CryptObject *cert = nullptr, *set = nullptr;
    if (CertObj_Create(&cert) != 0) return CERT_NO_MEMORY;
    BerItem item = {der, length};
    int rc = 0;
    if (CertObj_SetDer(cert, &item, &g_sink) != 0) {
        rc = CERT_BAD_DER;
    } else if (Cert_MakeRootYouSet(&set) != 0 || !set) {
        rc = CERT_NO_ROOTS;
    } else {
        uint32_t status = 0, detail = 0, chain = 0, chainDetail = 0;
        if (YouSet_CheckCertificate(&status, &detail, &chain, &chainDetail, cert, 0, set, &g_methods,
                                    &g_sink, nullptr) != 0) {
            rc = CERT_NOT_CHECKED;
        } else {
            // The statuses are written only when the check itself ran, and either pointer may be
            // null.
            if (certStatus) *certStatus = (int32_t)status;
            if (chainStatus) *chainStatus = (int32_t)chain;
        }
    }
    CertObj_Destroy(&cert);
    if (set) YouSet_Destroy(&set);
    return rc;
}

int Cert_StatusToError(CertItem *item)
{
    if (!item) return CERT_NO_ITEM;
    // Cleared first, so that statuses from an earlier check do not survive a failure.
    item->certStatus = 0;
    item->chainStatus = 0;
    int rc = Cert_Validate(item->data, item->length, &item->certStatus, &item->chainStatus);
    if (rc) return rc;
    int status = item->certStatus, chain = item->chainStatus;
    // The chain counts only when the certificate's own status is 1. The two results map to
    // separate ranges: status 1 with chain 4 gives 4 + 32 = 36, while status 3 gives 3 + 27 = 30
    // whatever the chain says.
    if (status == 1) {
        if (chain == 1) return CERT_OK;
        if (chain >= 2 && chain <= 6) return chain + 32;
        return CERT_INTERNAL;
    }
    if (status >= 2 && status <= 6) return status + 27;
    // A status the check does not know must never pass as valid.
    return CERT_INTERNAL;
}

int Cert_CleanUp(void)
{
    // A second call does nothing until Cert_OpenDatabase has succeeded again.
    if (g_cleanedUp) return 0;
    if (g_databaseOpen) CryptHost_FreeCertDb(&g_methods.db);
    g_databaseOpen = 0;
    FreeRootList(&g_roots);
    CertConfig *c = &g_config;
    WipeFree(&c->ownCert, c->ownCertLength);
    WipeFree(&c->ownKey, c->ownKeyLength);
    WipeFree(&c->privateKey, c->privateKeyLength);
    WipeFree(&c->identity, c->identityLength);
    c->ownCertLength = c->ownKeyLength = c->privateKeyLength = 0;
    c->identityLength = 0;
    g_cleanedUp = 1;
    return 0;
}
