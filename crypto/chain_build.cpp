// Chain building: issuers by name, the best of several candidates, the
// status of every certificate from its dates and its issuer's newest CRL.
#include "crypto/chain.h"

#include "crypto/algobj.h"
#include "crypto/certlist.h"
#include "crypto/crypthost.h"
#include "crypto/signature.h"

namespace {

// Gives a validation started at any entry point its own limits; nested
// calls share them.
class SearchScope {
public:
    // The outermost call lends its own counters to the root list. Calls nested below it find
    // search already set and go on counting there, so recursion cannot renew the allowance.
    explicit SearchScope(ChainRootList *roots) : roots_(roots)
    {
        if (roots_ && !roots_->search) {
            CryptHost_MemFill(&local_, 0, sizeof local_);
            roots_->search = &local_;
            owner_ = true;
        }
    }
    ~SearchScope()
    {
        // The counters live on the outermost caller's stack, so the pointer must be gone before
        // that call returns. A nested scope leaves it alone.
        if (owner_) roots_->search = nullptr;
    }

private:
    ChainRootList *roots_;
    // Filled only in the scope that owns the search; in nested scopes it stays uninitialised and
    // must not be read.
    ChainSearch local_;
    bool owner_ = false;
};

// Warns once per validation. The exhausted flag also makes Chain_SelectBest settle for the chain
// it has and stops failures from being remembered.
void ReportLimit(ChainSearch *s, const Crypt_ErrorSink *sink)
{
    if (s->exhausted) return;
    s->exhausted = 1;
    if (sink && sink->callback)
        sink->callback("limiting certificate chain search", CRYPT_SINK_WARNING, CRYPT_E_NO_CHAIN,
                       sink->arg);
}

// Past its allowance of signature checks a validation looks at no further
// alternatives once it has a chain; past its allowance of certificates it
// starts on no other certificate at all.
void CountSignature(ChainRootList *roots, const Crypt_ErrorSink *sink)
{
    ChainSearch *s = roots ? roots->search : nullptr;
    // Counts before it compares, so the 128th check raises the flag but is still carried out. This
    // limit does not fail anything by itself.
    if (s && ++s->signatureChecks >= CHAIN_MAX_SIGNATURE_CHECKS) ReportLimit(s, sink);
}

int CountCertificate(ChainRootList *roots, const Crypt_ErrorSink *sink)
{
    ChainSearch *s = roots ? roots->search : nullptr;
    if (!s) return 0;
    // Compared before counting: 512 certificates get through and the next one is refused. The
    // refusal looks like any other dead end to the callers, so the search winds down through its
    // normal paths.
    if (s->certsTried >= CHAIN_MAX_CERTS_TRIED) {
        ReportLimit(s, sink);
        return CRYPT_E_NO_CHAIN;
    }
    s->certsTried++;
    return 0;
}

bool Exhausted(const ChainRootList *roots)
{
    return roots && roots->search && roots->search->exhausted;
}

// The digests that identify one issuer search: the name (folded as the
// store folds it) and the certificate kept out of the candidates.
bool SearchKey(ChainFailedName *key, const BerItem *name, const CertInner *excluded,
               uint32_t depth)
{
    // Without an excluded certificate that digest keeps these zeros, so such searches match one
    // another.
    CryptHost_MemFill(key, 0, sizeof *key);
    key->depth = depth;
    if (CryptHost_DbNameDigest(key->name, name->data, name->length)) return false;
    if (!excluded) return true;
    // Issuer and serial are digested together because a serial number is unique only within its
    // issuer. If the buffer or a digest fails, the caller searches without the memory of failures.
    unsigned char *buf = static_cast<unsigned char *>(
        CryptHost_Alloc(excluded->issuer.length + excluded->serial.length));
    if (!buf) return false;
    CryptHost_MemCopy(buf, excluded->issuer.data, excluded->issuer.length);
    CryptHost_MemCopy(buf + excluded->issuer.length, excluded->serial.data,
                      excluded->serial.length);
    int rc = CryptHost_DbNameDigest(key->excluded, buf,
                                    excluded->issuer.length + excluded->serial.length);
    CryptHost_WipeFree(buf, excluded->issuer.length + excluded->serial.length);
    return rc == 0;
}

// A search that failed at some depth fails at every greater depth too.
bool KnownFailure(const ChainSearch *s, const ChainFailedName *key)
{
    for (size_t i = 0; s && i < s->failedCount; i++) {
        const ChainFailedName *f = &s->failed[i];
        // A smaller depth leaves more levels to climb. With a limit of 8, a failure at depth 3 had
        // 5 levels to use and so covers a search at depth 5 with its 3, but a failure at depth 5
        // says nothing about depth 3.
        if (f->depth <= key->depth &&
            CryptHost_MemCompare(f->name, key->name, sizeof f->name) == 0 &&
            CryptHost_MemCompare(f->excluded, key->excluded, sizeof f->excluded) == 0)
            return true;
    }
    return false;
}

void RememberFailure(ChainSearch *s, const ChainFailedName *key)
{
    // Once a limit was hit, a failure may come from the limit and not from the store's contents,
    // so it is not recorded.
    if (s && !s->exhausted && s->failedCount < CHAIN_MAX_FAILED_NAMES)
        s->failed[s->failedCount++] = *key;
}

int VerifySigned(const BerItem *tbs, const BerBits *sig, const BerItem *alg, KeyObj *key,
                 ChainRootList *roots, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // Counted ahead of the check, so signatures that turn out bad use up the allowance as well.
    CountSignature(roots, sink);
    return Crypt_VerifyAsnSignature(tbs, sig, alg, key, sink, cancel);
}

// Owns the working objects of one call and releases them on every return path. Members that were
// not created are still null when they reach the destroy functions.
struct Temps {
    KeyObj *key = nullptr;
    CryptObject *crl = nullptr;
    CryptObject *chain = nullptr;
    CryptObject *list = nullptr;
    ~Temps()
    {
        KeyObj_Destroy(&key);
        CrlObj_Destroy(&crl);
        Chain_Destroy(&chain);
        CertList_Destroy(&list);
    }
};

} // namespace

// Chain building is a recursion: this picks candidates by name, Chain_SelectBest tries them, and
// Chain_AddCertificate comes back here for each candidate's issuer at depth + 1. It ends at a
// root, at the depth limit or when no candidate is left.
int Chain_SelectIssuer(KeyObj *key, const PublicKeyAlgRow **row, CryptObject *chain,
                       uint32_t depth, const BerItem *name, uint32_t time, ChainRootList *roots,
                       const CertInner *excluded, const CryptHost_CertDbMethods *store,
                       const Crypt_ErrorSink *sink, CancelArg cancel)
{
    SearchScope scope(roots);
    // Roots are looked up before the depth is checked, so a chain may still end at a root when
    // depth has reached maxDepth. A match leaves the chain as it is, since roots are not entries.
    for (size_t i = 0; i < roots->rootCount; i++) {
        const ChainRoot *r = &roots->roots[i];
        BerItem rootName = {r->name, r->nameLength};
        if (!Crypt_ItemEqual(name, &rootName)) continue;
        if (!key) return 0;
        BerItem spki = {r->key, r->keyLength};
        int rc = PubKey_SetFromSpki(key, row, &spki, sink);
        return rc ? Crypt_ErrorWhile("decoding TLCA public key", rc, CRYPT_E_NO_CHAIN, sink) : 0;
    }
    if (depth >= roots->maxDepth) return CRYPT_E_NO_CHAIN;
    ChainFailedName searchKey;
    // Many certificates can share an issuer that leads nowhere; the key lets such a search be
    // turned down before the store is read again.
    bool keyed = SearchKey(&searchKey, name, excluded, depth);
    if (keyed && KnownFailure(roots->search, &searchKey)) return CRYPT_E_NO_CHAIN;
    Temps t;
    if (CertList_Create(&t.list)) return CRYPT_E_MEMORY;
    int rc = Store_SelectBySubject(t.list, name, store, sink);
    if (rc) return rc;
    // Takes the certificate whose issuer is wanted out of the candidates. A self-signed one that
    // is not a root would otherwise be found as its own issuer, level after level, down to the
    // depth limit.
    if (excluded && (rc = Chain_ExcludeSelf(t.list, excluded, sink)) != 0) return rc;
    size_t index = 0;
    rc = Chain_SelectBest(&index, chain, depth, t.list, time, roots, store, sink, cancel);
    // Only a true dead end is remembered. A cancelled call or a lack of memory says nothing about
    // the name.
    if (rc == CRYPT_E_NO_CHAIN && keyed) RememberFailure(roots->search, &searchKey);
    if (rc || !key) return rc;
    CryptObject *cert = nullptr;
    const CertInner *inner = nullptr;
    // The index names the candidate whose chain won, so the key comes from the same certificate
    // that is now at position 0 of chain.
    rc = CertList_At(&cert, nullptr, t.list, index);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc == 0) rc = PubKey_SetFromSpki(key, row, &inner->publicKeyInfo, sink);
    return rc ? Crypt_ErrorWhile("decoding chain certificate public key", rc, CRYPT_E_NO_CHAIN,
                                 sink)
              : 0;
}

int Chain_SelectBest(size_t *index, CryptObject *chain, uint32_t depth, CryptObject *certs,
                     uint32_t time, ChainRootList *roots, const CryptHost_CertDbMethods *store,
                     const Crypt_ErrorSink *sink, CancelArg cancel)
{
    SearchScope scope(roots);
    size_t count = 0;
    int rc = CertList_Count(&count, certs);
    if (rc)
        return Crypt_ErrorWhile("reading certificate list object", rc, CRYPT_E_NO_CHAIN, sink);
    if (count == 0)
        return Crypt_ErrorWhile("selecting certificate chain", CRYPT_E_NOT_FOUND,
                                CRYPT_E_NO_CHAIN, sink);
    Temps t;
    if (Chain_Create(&t.chain)) return CRYPT_E_MEMORY;
    // Two chain objects take turns: best holds the leading chain, work is built anew for each
    // candidate. Both only point at the caller's chain or at t.chain and own nothing.
    CryptObject *best = nullptr, *work = chain;
    // An exhausted search stops here only if it has a chain. Without one it goes on until a
    // candidate succeeds or the allowance of certificates runs out.
    for (size_t i = 0; i < count && !(best && Exhausted(roots)); i++) {
        CryptObject *cert = nullptr;
        uint32_t flags = 0;
        if ((rc = CertList_At(&cert, &flags, certs, i)) != 0) {
            if ((rc = Crypt_ReportWarning("reading certificate list object", rc, sink)) != 0)
                return rc;
            continue;
        }
        // A candidate that failed late has left its issuer's chain in work, and a beaten one its
        // whole chain.
        Chain_Reset(work);
        rc = Chain_AddCertificate(work, depth, cert, flags | ITEM_FLAG_STORED, time, roots, store,
                                  sink, cancel);
        // Only this code means trying the next candidate. Cancellation, lack of memory and other
        // errors end the search.
        if (rc == CRYPT_E_NO_CHAIN) continue;
        if (rc) return rc;
        // The first candidate that yields a chain is taken without a comparison. Later ones must
        // be strictly better, so a tie keeps the earlier one.
        int better = 1;
        if (best && (rc = Chain_Compare(&better, work, best)) != 0) {
            if ((rc = Crypt_ReportWarning("reading certificate chain object", rc, sink)) != 0)
                return rc;
            better = 0;
        }
        if (better > 0) {
            // The beaten chain becomes the next work object. At the first success there is none:
            // best is then the caller's chain, and work moves on to t.chain.
            CryptObject *old = best;
            best = work;
            work = old ? old : (best == chain ? t.chain : chain);
            *index = i;
        }
    }
    // The caller's chain may hold parts of a failed attempt at this point, so its contents count
    // only when the result is 0.
    if (!best) return CRYPT_E_NO_CHAIN;
    // The winner may sit in t.chain, which ends with this call, so it is copied over.
    if (best != chain) {
        Chain_Reset(chain);
        if ((rc = Chain_Copy(chain, best, sink)) != 0) return rc;
    }
    return 0;
}

// The steps depend on their order: the issuer's chain gives the key, the key checks the signature
// and the CRL, and only then is the certificate put in front with its status. A nonzero result can
// leave the issuer's entries in chain.
int Chain_AddCertificate(CryptObject *chain, uint32_t depth, CryptObject *cert, uint32_t flags,
                         uint32_t time, ChainRootList *roots,
                         const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                         CancelArg cancel)
{
    SearchScope scope(roots);
    if (Crypt_CheckCancel(cancel)) return CRYPT_E_CANCELLED;
    int rc = CountCertificate(roots, sink);
    if (rc) return rc;
    Temps t;
    if (KeyObj_Create(&t.key)) return CRYPT_E_MEMORY;
    const CertInner *inner;
    if ((rc = CertObj_GetInnerRecord(&inner, cert, sink)) != 0)
        return Crypt_ErrorWhile("reading chain certificate", rc, CRYPT_E_NO_CHAIN, sink);
    // Passing inner as the excluded certificate keeps this one from being chosen as its own
    // issuer.
    rc = Chain_SelectIssuer(t.key, nullptr, chain, depth + 1, &inner->issuer, time, roots, inner,
                            store, sink, cancel);
    if (rc) return rc;
    // A certificate that the store has marked as verified skips the signature check and does not
    // count against that allowance; its issuer, dates and CRL are looked at all the same.
    if (!(flags & ITEM_FLAG_VERIFIED)) {
        BerItem tbs;
        const BerBits *sig;
        rc = CertObj_GetInnerDer(&tbs, cert, sink);
        if (rc == 0) rc = CertObj_GetSignature(&sig, cert, sink);
        if (rc == 0) rc = VerifySigned(&tbs, sig, &inner->signatureAlg, t.key, roots, sink, cancel);
        if (rc) return Crypt_ErrorWhile("verifying certificate signature", rc, CRYPT_E_NO_CHAIN, sink);
    }
    // Comes after the signature check, so a certificate enters the store only when it was verified
    // under a chain to a root. Candidates from Chain_SelectBest carry ITEM_FLAG_STORED and are not
    // written back.
    if (!(flags & (ITEM_FLAG_STORED | CHAIN_FLAG_CHECK_ONLY))) {
        rc = Store_InsertCertificate(cert, flags & ITEM_FLAG_VERIFIED, store, sink);
        if (rc && (rc = Crypt_ReportWarning("inserting selected certificate", rc, sink)) != 0)
            return rc;
    }
    if (CrlObj_Create(&t.crl)) return CRYPT_E_MEMORY;
    uint32_t crlStatus = 0, crlDetail = 0, status, detail;
    // An expired certificate is judged by the CRL of its last valid moment, because issuers may
    // drop expired certificates from later CRLs. With notAfter 1000 and time 5000 the CRL is
    // chosen and checked for 1000. A certificate whose notAfter equals time is not yet expired.
    bool expired = inner->notAfter < time;
    rc = Chain_CheckRevocation(&crlStatus, &crlDetail, &inner->issuer, &inner->serial, t.key,
                               expired ? inner->notAfter : time, t.crl, roots, store, sink,
                               cancel);
    if (rc) return rc;
    // The order of the cases sets which finding is reported. Revocation comes before the dates,
    // and the dates before an old or absent CRL, so an expired certificate without a CRL is
    // EXPIRED and not REVOCATION_UNKNOWN.
    if (crlStatus == CERT_STATUS_REVOKED) {
        status = crlStatus;
        detail = crlDetail;
    } else if (expired) {
        status = CERT_STATUS_EXPIRED;
        detail = inner->notAfter;
    } else if (time < inner->notBefore) {
        status = CERT_STATUS_PENDING;
        detail = inner->notBefore;
    } else if (crlStatus == CERT_STATUS_CRL_EXPIRED) {
        status = crlStatus;
        detail = crlDetail;
    } else {
        // What remains is VALID or REVOCATION_UNKNOWN; both report the end of the certificate's
        // validity.
        status = crlStatus;
        detail = inner->notAfter;
    }
    // With an unknown status t.crl may be empty or hold a CRL that was turned down, so it is not
    // attached.
    bool withCrl = crlStatus != CERT_STATUS_REVOCATION_UNKNOWN;
    if ((rc = Chain_InsertFront(chain, cert, status, detail, withCrl ? t.crl : nullptr, sink)) != 0)
        return rc;
    // Runs after the insertion so that the callback sees this certificate at position 0 with its
    // issuers behind it. A rejected certificate stays in chain until the caller resets it.
    if (roots->constraint && roots->constraint(chain, roots->constraintArg, sink) != 0)
        return Crypt_ErrorWhile("checking certificate constraint", CRYPT_E_NO_CHAIN,
                                CRYPT_E_NO_CHAIN, sink);
    return 0;
}

// The answer starts as unknown and changes only at the end, so a CRL that is absent, unreadable or
// badly signed leaves it unknown. Such problems go through Crypt_ReportWarning, and its result
// decides whether the validation goes on.
int Chain_CheckRevocation(uint32_t *status, uint32_t *detail, const BerItem *issuer,
                          const BerItem *serial, KeyObj *issuerKey, uint32_t time,
                          CryptObject *crl, ChainRootList *roots,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                          CancelArg cancel)
{
    *status = CERT_STATUS_REVOCATION_UNKNOWN;
    *detail = 0;
    uint32_t flags = 0;
    int rc = Store_SelectCrl(crl, &flags, issuer, time, store, sink);
    if (rc) return Crypt_ReportWarning("selecting CRL", rc, sink);
    const CrlInner *inner;
    if ((rc = CrlObj_GetInnerRecord(&inner, crl, sink)) != 0)
        return Crypt_ReportWarning("reading CRL", rc, sink);
    if (!(flags & ITEM_FLAG_VERIFIED)) {
        BerItem tbs;
        const BerBits *sig;
        rc = CrlObj_GetInnerDer(&tbs, crl, sink);
        if (rc == 0) rc = CrlObj_GetSignature(&sig, crl, sink);
        if (rc == 0) rc = VerifySigned(&tbs, sig, &inner->signatureAlg, issuerKey, roots, sink, cancel);
        if (rc) return Crypt_ReportWarning("verifying CRL signature", rc, sink);
    }
    // Reached only by a CRL that the store had marked as verified or whose signature has just
    // passed.
    rc = Store_InsertCrl(crl, ITEM_FLAG_STORED, store, sink);
    if (rc && (rc = Crypt_ReportWarning("inserting CRL", rc, sink)) != 0) return rc;
    uint32_t revokedAt = 0;
    // Here 0 means that the serial is on the list, so success is the bad news and
    // CRYPT_E_NOT_FOUND the good.
    rc = CrlObj_FindRevoked(&revokedAt, crl, serial->data, serial->length, sink);
    // Revocation is settled before nextUpdate is looked at, so an entry in an outdated CRL still
    // counts.
    if (rc == 0) {
        *status = CERT_STATUS_REVOKED;
        *detail = revokedAt;
        return 0;
    }
    if (rc == CRYPT_E_CRL_ENCODING) return Crypt_ReportWarning("decoding CRL entries", rc, sink);
    if (rc != CRYPT_E_NOT_FOUND) return rc;
    // A CRL whose nextUpdate equals time is still current. For VALID the detail stays 0, and
    // Chain_AddCertificate reports the certificate's notAfter instead.
    if (inner->nextUpdate >= time) {
        *status = CERT_STATUS_VALID;
    } else {
        *status = CERT_STATUS_CRL_EXPIRED;
        *detail = inner->lastUpdate;
    }
    return 0;
}

int Chain_ExcludeSelf(CryptObject *certs, const CertInner *excluded, const Crypt_ErrorSink *sink)
{
    size_t count = 0;
    int rc = CertList_Count(&count, certs);
    if (rc) return rc;
    // Goes backwards so that a removal shifts only entries already seen: taking out entry 1 of 3
    // moves entry 2 to place 1, and the loop goes on with 0.
    for (size_t i = count; i-- > 0;) {
        CryptObject *cert = nullptr;
        const CertInner *inner = nullptr;
        // An unreadable candidate stays in the list and is dealt with when Chain_AddCertificate
        // tries to read it.
        if (CertList_At(&cert, nullptr, certs, i) || CertObj_GetInnerRecord(&inner, cert, sink))
            continue;
        // Issuer and serial together identify the certificate, so another one with the same
        // subject but a different serial remains a candidate.
        if (Crypt_ItemEqual(&inner->issuer, &excluded->issuer) &&
            Crypt_ItemEqual(&inner->serial, &excluded->serial))
            CertList_RemoveAt(certs, i);
    }
    return 0;
}

int Chain_StatusOfCertificate(uint32_t *status, uint32_t *detail, CryptObject *cert, uint32_t time,
                              ChainRootList *roots, const CryptHost_CertDbMethods *store,
                              const Crypt_ErrorSink *sink, CancelArg cancel)
{
    Temps t;
    if (Chain_Create(&t.chain)) return CRYPT_E_MEMORY;
    // With flags 0 the signature is checked and the certificate is then offered to the store, so
    // asking for a status can add to it.
    int rc = Chain_AddCertificate(t.chain, 0, cert, 0, time, roots, store, sink, cancel);
    return rc ? rc : Chain_GetStatus(status, detail, t.chain);
}

// A result of 0 says that the signature holds and that the issuer's name leads to a root. The
// status of the issuer's chain is not part of the answer; the chain is built only to get the key
// and goes away with t.
int Crl_VerifySignature(CryptObject *crl, uint32_t time, ChainRootList *roots,
                        const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                        CancelArg cancel)
{
    SearchScope scope(roots);
    Temps t;
    if (Chain_Create(&t.chain) || KeyObj_Create(&t.key)) return CRYPT_E_MEMORY;
    const CrlInner *inner;
    int rc = CrlObj_GetInnerRecord(&inner, crl, sink);
    if (rc) return rc;
    // Nothing is excluded, as a CRL cannot be its own issuer, and the search begins at depth 0
    // because no certificate sits below it.
    rc = Chain_SelectIssuer(t.key, nullptr, t.chain, 0, &inner->issuer, time, roots, nullptr,
                            store, sink, cancel);
    if (rc) return rc;
    BerItem tbs;
    const BerBits *sig;
    rc = CrlObj_GetInnerDer(&tbs, crl, sink);
    if (rc == 0) rc = CrlObj_GetSignature(&sig, crl, sink);
    if (rc == 0) rc = VerifySigned(&tbs, sig, &inner->signatureAlg, t.key, roots, sink, cancel);
    return rc ? Crypt_ErrorWhile("verifying CRL signature", rc, CRYPT_E_NO_CHAIN, sink) : 0;
}

// The flag is set only when the names match and the signature verifies with the certificate's own
// key. It needs no root list, so its signature check counts against no validation.
int CertObj_IsSelfSigned(int *flag, CryptObject *cert, const Crypt_ErrorSink *sink,
                         CancelArg cancel)
{
    *flag = 0;
    const CertInner *inner;
    int rc = CertObj_GetInnerRecord(&inner, cert, sink);
    if (rc) return Crypt_ReportWarning("verifying self-signed cert signature", rc, sink);
    // Different names settle the question without decoding a key or checking a signature.
    if (!Crypt_ItemEqual(&inner->issuer, &inner->subject)) return 0;
    Temps t;
    if (KeyObj_Create(&t.key)) return CRYPT_E_MEMORY;
    rc = PubKey_SetFromSpki(t.key, nullptr, &inner->publicKeyInfo, sink);
    if (rc) {
        rc = Crypt_ErrorWhile("setting self-signed cert public key", rc, CRYPT_E_CERT_ENCODING, sink);
    } else {
        BerItem tbs;
        const BerBits *sig;
        rc = CertObj_GetInnerDer(&tbs, cert, sink);
        if (rc == 0) rc = CertObj_GetSignature(&sig, cert, sink);
        if (rc == 0) rc = Crypt_VerifyAsnSignature(&tbs, sig, &inner->signatureAlg, t.key, sink, cancel);
    }
    // A bad key or signature is reported as a warning and leaves the flag 0. The call itself fails
    // only if the report returns an error.
    if (rc) return Crypt_ReportWarning("verifying self-signed cert signature", rc, sink);
    *flag = 1;
    return 0;
}
