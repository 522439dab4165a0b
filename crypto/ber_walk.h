// Walking the contents of a constructed element along its template entry,
// as the decoder and the DER checker and re-encoder all walk it.
#ifndef CORVEX_CRYPTO_BER_WALK_H
#define CORVEX_CRYPTO_BER_WALK_H

#include "crypto/ber.h"
#include "crypto/crypterr.h"

// Whether the walk has reached the end of the contents: their length, or
// the end-of-contents octets of an indefinite length.
inline int Ber_AtContentsEnd(bool *end, const unsigned char *contents, size_t limit, size_t off,
                             bool indefinite)
{
    if (!indefinite) {
        *end = off >= limit;
        return 0;
    }
    if (limit - off < 2) return ALG_E_INPUT;
    *end = contents[off] == 0 && contents[off + 1] == 0;
    return 0;
}

// Visits each member of the element whose contents start at cs:
// visit(entry, data, available, &used) reads one, and mayLack(entry) says
// whether a member the contents do not hold may be left out.
template <typename Visit, typename MayLack>
int Ber_WalkMembers(size_t *used, const BerEntry *e, const unsigned char *cs, size_t limit,
                    bool indefinite, Visit visit, MayLack mayLack)
{
    size_t off = 0, n = 0;
    bool end = false;
    int rc;
    if (e->flags & BER_OF) {
        for (;;) {
            if ((rc = Ber_AtContentsEnd(&end, cs, limit, off, indefinite)) != 0) return rc;
            if (end) break;
            if ((rc = visit(e + 1, cs + off, limit - off, &n)) != 0) return rc;
            if (n == 0) return ALG_E_INPUT; // an item that takes no bytes never ends
            off += n;
        }
    } else if (!Ber_HasMemberList(e)) {
        // An explicit tag around exactly one element.
        if ((rc = Ber_AtContentsEnd(&end, cs, limit, off, indefinite)) != 0) return rc;
        if (!end) {
            if ((rc = visit(e + 1, cs, limit, &n)) != 0) return rc;
            off = n;
        } else if (!mayLack(e + 1)) {
            return ALG_E_INPUT;
        }
    } else {
        const BerEntry *m = e + 1;
        size_t count;
        for (; !Ber_IsEndEntry(m); m += count) {
            Ber_EntryCount(&count, m);
            if ((rc = Ber_AtContentsEnd(&end, cs, limit, off, indefinite)) != 0) return rc;
            if (end) break;
            if ((rc = visit(m, cs + off, limit - off, &n)) != 0) return rc;
            off += n;
        }
        for (; !Ber_IsEndEntry(m); m += count) {
            Ber_EntryCount(&count, m);
            if (!mayLack(m)) return ALG_E_INPUT;
        }
    }
    if (indefinite) {
        if ((rc = Ber_AtContentsEnd(&end, cs, limit, off, indefinite)) != 0) return rc;
        if (!end) return ALG_E_INPUT;
    } else if (off != limit) {
        return ALG_E_INPUT;
    }
    *used = off;
    return 0;
}

#endif
