// The certificates and CRLs a message carries go into the certificate
// store when they check out: self-signed ones at once, others when a chain
// to a trusted root is built for them, CRLs when their issuer's signature
// verifies. Passes repeat while they make progress, so the order in which
// a message lists its certificates does not matter.
#include "crypto/pemmsg.h"

#include "crypto/certdb.h"
#include "crypto/certlist.h"
#include "crypto/chain.h"
#include "crypto/crypthost.h"
#include "crypto/youset.h"

namespace {

struct DoneFlags {
    unsigned char *flags = nullptr;
    size_t count = 0;
    int Make(size_t n)
    {
        // An empty list still has a block, cleared like any other.
        count = n;
        flags = static_cast<unsigned char *>(CryptHost_Alloc(n ? n : 1));
        if (!flags) return CRYPT_E_MEMORY;
        CryptHost_MemFill(flags, 0, n ? n : 1);
        return 0;
    }
    ~DoneFlags() { CryptHost_WipeFree(flags, count ? count : 1); }
};

// A failure of one item is a warning; only the special codes end the
// insertion.
int Warn(int rc, const char *context, const Crypt_ErrorSink *sink)
{
    return Crypt_ReportWarning(context, rc, sink);
}

int CertPass(bool *progress, DoneFlags &done, PemMsg *msg, uint32_t now, ChainRootList *roots,
             const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    for (size_t i = done.count; i-- > 0;) {
        if (done.flags[i]) continue;
        CryptObject *cert = nullptr;
        int rc = CertList_At(&cert, nullptr, msg->certList, i);
        if (rc) return rc;
        int self = 0;
        if ((rc = CertObj_IsSelfSigned(&self, cert, sink, cancel)) != 0) {
            if ((rc = Warn(rc, "checking self signed certificate", sink)) != 0) return rc;
            continue;
        }
        if (self) {
            rc = Store_InsertCertificate(cert, 0, db, sink);
            if (rc) {
                if ((rc = Warn(rc, "inserting self-signed certificate from message", sink)) != 0)
                    return rc;
                continue;
            }
        } else {
            uint32_t status, detail;
            rc = Chain_StatusOfCertificate(&status, &detail, cert, now, roots, db, sink, cancel);
            if (rc) {
                if ((rc = Warn(rc, "selecting certificate status", sink)) != 0) return rc;
                continue;
            }
        }
        done.flags[i] = 1;
        *progress = true;
    }
    return 0;
}

int CrlPass(bool *progress, DoneFlags &done, PemMsg *msg, uint32_t now, ChainRootList *roots,
            const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    for (size_t i = done.count; i-- > 0;) {
        if (done.flags[i]) continue;
        CryptObject *crl = nullptr;
        int rc = CrlList_At(&crl, nullptr, msg->crlList, i);
        if (rc) return rc;
        if ((rc = Crl_VerifySignature(crl, now, roots, db, sink, cancel)) != 0) {
            if ((rc = Warn(rc, "checking status of CRL in message", sink)) != 0) return rc;
            continue;
        }
        if ((rc = Store_InsertCrl(crl, 0, db, sink)) != 0) {
            if ((rc = Warn(rc, "inserting CRL from message", sink)) != 0) return rc;
            continue;
        }
        done.flags[i] = 1;
        *progress = true;
    }
    return 0;
}

} // namespace

int PemMsg_InsertIntoStore(PemMsg *msg, const CryptHost_CertDbMethods *db,
                           const Crypt_ErrorSink *sink, CancelArg cancel)
{
    if (!db) return 0;
    uint32_t now = (uint32_t)CryptHost_Time(nullptr);
    size_t entries;
    if (!msg->youSet || YouSet_Count(&entries, msg->youSet)) return CRYPT_E_YOU_SET;
    ChainRootList *roots = &static_cast<YouSetData *>(msg->youSet->data)->roots;
    size_t certs = 0, crls = 0;
    if (msg->certList && CertList_Count(&certs, msg->certList)) return CRYPT_E_LIST_OBJ;
    if (msg->crlList && CrlList_Count(&crls, msg->crlList)) return CRYPT_E_LIST_OBJ;
    DoneFlags certDone, crlDone;
    int rc = certDone.Make(certs);
    if (rc == 0) rc = crlDone.Make(crls);
    bool progress = true;
    while (rc == 0 && progress) {
        progress = false;
        rc = CertPass(&progress, certDone, msg, now, roots, db, sink, cancel);
        if (rc == 0) rc = CrlPass(&progress, crlDone, msg, now, roots, db, sink, cancel);
    }
    return rc;
}
