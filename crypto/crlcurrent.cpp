// Keeping a CRL current: entries of expired certificates leave, a newly
// revoked certificate enters, and the list is signed again by its issuer.
#include "crypto/chain.h"

#include "crypto/algobj.h"
#include "crypto/bignum.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/cipherh.h"
#include "crypto/signature.h"
#include "crypto/youset.h"

namespace {

#define END {BER_END, nullptr, nullptr, 0}

// The number closing each row picks a slot of the value array given to Ber_EncodeMapped. In
// AppendEntry slot 1 is the serial and slot 2 the revocation time; slot 0 belongs to the outer
// SEQUENCE and stays null.
const BerEntry kEntry[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, BerH_EncodeUnsigned, 1},
    {0x17, nullptr, BerH_EncodeUtcTime, 2},
    END,
};

// A version-less TBSCertList; the raw slots hold finished DER.
const BerEntry kTbs[] = {
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 1},
    {BER_ANY, nullptr, nullptr, 2},
    {0x17, nullptr, BerH_EncodeUtcTime, 3},
    {0x17, nullptr, BerH_EncodeUtcTime, 4},
    {BER_ANY, nullptr, nullptr, 5},
    END,
};

// Taken when no entry is left: the rows of kTbs without slot 5, so the revoked list is left out
// instead of being written as an empty SEQUENCE.
const BerEntry kTbsNoEntries[] = {
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, nullptr, nullptr, 1},
    {BER_ANY, nullptr, nullptr, 2},
    {0x17, nullptr, BerH_EncodeUtcTime, 3},
    {0x17, nullptr, BerH_EncodeUtcTime, 4},
    END,
};

#undef END

// A candidate for the new list. The serial is a borrowed pointer and length, so the CRL or
// certificate it came from has to stay as it is until AppendEntry has encoded it.
struct Kept {
    BerItem serial;
    uint32_t time;
    bool keep;
};

// Owns what one update makes, whatever way it ends.
struct Work {
    CryptObject *you = nullptr;
    // Size of the you set before the issuer's chain goes in. The destructor cuts the set back to
    // it, so the chain stays only as long as the update.
    size_t youBefore = 0;
    bool added = false;
    CryptObject *issuerName = nullptr;
    CryptObject *found = nullptr;
    Kept *entries = nullptr;
    AlgObj *alg = nullptr;
    BerItem list = {nullptr, 0}, revoked = {nullptr, 0}, tbs = {nullptr, 0}, der = {nullptr, 0};
    // Runs on each return once the object exists, which lets the update stop at any step. Buffers
    // not reached yet are still null, and CryptHost_Free ignores null.
    ~Work()
    {
        if (added) YouSet_RemoveFrom(you, youBefore);
        NameObj_Destroy(&issuerName);
        CertObj_Destroy(&found);
        CryptHost_Free(entries);
        AlgObj_Destroy(&alg);
        Free(&list);
        Free(&revoked);
        Free(&tbs);
        Free(&der);
    }
    static void Free(BerItem *item)
    {
        CryptHost_Free(const_cast<unsigned char *>(item->data));
        item->data = nullptr;
        item->length = 0;
    }
};

bool SameSerial(const BerItem &a, const BerItem &b)
{
    return Crypt_ItemEqual(&a, &b);
}

// Appends one encoded entry to the list being built.
int AppendEntry(BerItem *list, const BerItem *serial, uint32_t time)
{
    BerItem one = {nullptr, 0};
    void *fields[3] = {nullptr, const_cast<BerItem *>(serial), &time};
    int rc = Ber_EncodeMapped(&one, kEntry, fields);
    if (rc) return rc;
    // CryptHost_Realloc leaves the old block alone when it fails, so list changes only after
    // success and its owner can still free it. With 20 bytes in the list and an 18-byte entry, the
    // new block has 38 bytes and the entry lands at offset 20.
    unsigned char *grown = static_cast<unsigned char *>(
        CryptHost_Realloc(const_cast<unsigned char *>(list->data), list->length + one.length));
    if (!grown) {
        CryptHost_Free(const_cast<unsigned char *>(one.data));
        return CRYPT_E_MEMORY;
    }
    CryptHost_MemCopy(grown + list->length, one.data, one.length);
    list->data = grown;
    list->length += one.length;
    CryptHost_Free(const_cast<unsigned char *>(one.data));
    return 0;
}

} // namespace

int CrlObj_KeepCurrent(CryptObject *crl, CryptObject *revoke, uint32_t flags, uint32_t nextUpdate,
                       CryptObject *you, CryptObject *me, size_t meIndex,
                       const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                       CancelArg cancel)
{
    (void)flags;
    // One clock reading serves as expiry limit, revocation time and issue time, so these agree
    // within the new CRL.
    uint32_t now = (uint32_t)CryptHost_Time(nullptr);
    if (nextUpdate < now) return CRL_E_NEXT_UPDATE_PAST;
    const CrlInner *inner;
    CrlFields fields;
    int rc = CrlObj_GetInnerRecord(&inner, crl, sink);
    if (rc == 0) rc = CrlObj_GetFields(&fields, crl, sink);
    if (rc) return rc;
    KeyObj *privateKey = nullptr;
    if ((rc = MeSet_PrivateKeyAt(&privateKey, me, meIndex)) != 0) return rc;

    Work w;
    w.you = you;
    if ((rc = YouSet_Count(&w.youBefore, you)) != 0) return rc;
    size_t issuerIndex = 0;
    if ((rc = NameObj_NewFromDer(&w.issuerName, &inner->issuer, sink)) != 0) return rc;
    rc = YouSet_AddChainForName(&issuerIndex, you, w.issuerName, store, sink, cancel);
    if (rc) return rc;
    // From here the set holds the issuer's chain, which both signature checks below reach through
    // issuerIndex. It must not be cut back before they are done.
    w.added = true;

    size_t count = 0;
    if ((rc = CrlEntries_Count(&count, fields.entries)) != 0) return rc;
    // The extra slot is for the certificate being revoked, which is appended behind the existing
    // entries without growing the array.
    w.entries = static_cast<Kept *>(CryptHost_Alloc((count + 1) * sizeof(Kept)));
    if (!w.entries) return CRYPT_E_MEMORY;
    for (size_t i = 0; i < count; i++) {
        Kept &k = w.entries[i];
        rc = CrlEntries_Get(&k.serial.data, &k.serial.length, &k.time, fields.entries, i);
        if (rc) return rc;
        k.keep = true;
    }
    if ((rc = CertObj_Create(&w.found)) != 0) return rc;

    for (size_t i = count; i-- > 0;) {
        if (Crypt_CheckCancel(cancel)) return CRYPT_E_CANCELLED;
        Kept &k = w.entries[i];
        // Of two entries for one serial the earlier revocation stands.
        for (size_t j = i + 1; j < count && k.keep; j++) {
            Kept &later = w.entries[j];
            if (!later.keep || !SameSerial(later.serial, k.serial)) continue;
            // Say a serial has time 100 here and 50 further down: 50 <= 100, so this entry goes.
            // With the times swapped the one further down goes. On equal times the one further
            // down stays.
            if (later.time <= k.time) k.keep = false;
            else later.keep = false;
        }
        if (!k.keep) continue;
        const CertInner *ci = nullptr;
        rc = Store_SelectByIssuerSerial(w.found, nullptr, &inner->issuer, k.serial.data,
                                        k.serial.length, store, sink);
        if (rc == 0) rc = CertObj_GetInnerRecord(&ci, w.found, sink);
        // A certificate that cannot be found or read cannot be shown to have expired, so its entry
        // stays and the sink gets a warning. Memory, cancel, interface and hardware failures end
        // the update.
        if (rc) {
            if (rc == CRYPT_E_MEMORY) return rc;
            if ((rc = Crypt_ReportWarning("selecting revoked certificate", rc, sink)) != 0)
                return rc;
            continue;
        }
        if (ci->notAfter < now) {
            k.keep = false; // it has expired: no one will ask about it again
            continue;
        }
        // A bad signature costs a listed certificate only a warning and its entry stays; for the
        // certificate being revoked the same failure ends the update.
        rc = CertObj_VerifySignature(w.found, you, issuerIndex, sink, cancel);
        if (rc == CRYPT_E_CANCELLED) return rc;
        if (rc && (rc = Crypt_ReportWarning("checking certificate signature", rc, sink)) != 0)
            return rc;
    }

    size_t total = count;
    if (revoke) {
        const CertInner *ri;
        if ((rc = CertObj_GetInnerRecord(&ri, revoke, sink)) != 0) return rc;
        if ((rc = CertObj_VerifySignature(revoke, you, issuerIndex, sink, cancel)) != 0) return rc;
        BerItem serial = ri->serial;
        // Drops leading zero bytes, so that 00 8F and 8F give the same item to SameSerial. The
        // length test leaves a serial of zero its one byte.
        while (serial.length > 1 && serial.data[0] == 0) {
            serial.data++;
            serial.length--;
        }
        // A certificate past its notAfter is not entered, by the same limit as in the loop above,
        // but the list is still encoded and signed again.
        if (ri->notAfter >= now) {
            bool earlier = false;
            for (size_t i = 0; i < count; i++) {
                Kept &k = w.entries[i];
                if (!k.keep || !SameSerial(k.serial, serial)) continue;
                // An entry dated now or earlier stands and no second one is added. One dated after
                // now gives way to the new entry.
                if (k.time <= now) earlier = true;
                else k.keep = false;
            }
            if (!earlier) w.entries[total++] = Kept{serial, now, true};
        }
    }

    for (size_t i = 0; i < total; i++) {
        if (!w.entries[i].keep) continue;
        if ((rc = AppendEntry(&w.list, &w.entries[i].serial, w.entries[i].time)) != 0)
            return Crypt_ErrorWhileMapped("encoding CRL", rc, CRYPT_E_CRL_ENCODING, sink);
    }
    if (w.list.length && (rc = Ber_WrapMapped(&w.revoked, w.list.data, w.list.length, 0x30)) != 0)
        return Crypt_ErrorWhileMapped("encoding CRL", rc, CRYPT_E_CRL_ENCODING, sink);

    InfoTypeGetter sigType, digestType;
    if (SigAlg_TypesByCode(&sigType, &digestType, fields.signatureAlg)) return CRYPT_E_SIG_UNKNOWN;
    if (AlgObj_Create(&w.alg) || AlgObj_SetInfo(w.alg, sigType, nullptr)) return CRYPT_E_MEMORY;
    BerItem algId = {nullptr, 0};
    if ((rc = SigAlg_BerOfObject(&algId, w.alg, sink)) != 0) return rc;
    BerItem issuer = inner->issuer;
    // The order must match slots 1 to 5 of kTbs: algorithm, issuer, this update, next update,
    // revoked list.
    void *tbsFields[6] = {nullptr, &algId, &issuer, &now, &nextUpdate, &w.revoked};
    rc = Ber_EncodeMapped(&w.tbs, w.revoked.length ? kTbs : kTbsNoEntries, tbsFields);
    if (rc) return Crypt_ErrorWhileMapped("encoding CRL", rc, CRYPT_E_CRL_ENCODING, sink);

    rc = Crypt_EncodeSignedDer(&w.der, w.alg, &algId, &w.tbs, privateKey, "encoding CRL",
                               CRYPT_E_CRL_ENCODING, sink, cancel);
    // The CRL is given its new encoding only after signing has worked. inner was read from the old
    // contents, so it must not be used past this call.
    return rc ? rc : CrlObj_SetDer(crl, &w.der, sink);
}
