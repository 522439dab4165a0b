// The text form read back: a name text parsed AVA by AVA into a name
// object, with the dotted OIDs, hex pairs and decimal runs it uses.
#include "crypto/nameobj.h"

#include "crypto/crypthost.h"

namespace {

// Spaces, tabs and line ends count alike, so a name text may run over several lines.
bool Space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns length when only blanks remain, so callers compare the result with length before they
// read a character.
size_t SkipSpace(const char *text, size_t length, size_t at)
{
    while (at < length && Space(text[at])) at++;
    return at;
}

// Gives 0 to 15, or -1 for any other character; since the result is signed, callers can test for a
// value below zero.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last octet: 113549 becomes 86 F7 0D. Callers pass at most 32 bits, which is
// five groups, so tmp is large enough. When the octets would not fit in max, nothing is written
// and *used stays as it was.
bool AppendBase128(unsigned char *out, size_t *used, size_t max, unsigned long value)
{
    unsigned char tmp[8];
    size_t n = 0;
    do {
        tmp[n++] = (unsigned char)(value & 0x7f);
        value >>= 7;
    } while (value && n < sizeof tmp);
    if (*used + n > max) return false;
    while (n--) out[(*used)++] = (unsigned char)(tmp[n] | (n ? 0x80 : 0));
    return true;
}

// The AVAs parsed so far, in text order, with their blocks in a scratch
// object.
struct ParsedList {
    // Owns the AVA array and each value block, so the destructor releases them together on every
    // return from NameObj_SetText.
    CryptObject *scratch = nullptr;
    NameTextAva *avas = nullptr;
    size_t count = 0;
    ~ParsedList() { Crypt_FreeObject(&scratch); }
};

const CryptFamily kScratchFamily = {"name text scratch", nullptr};

} // namespace

int Hex_PairToByte(unsigned char *out, char high, char low)
{
    int h = HexDigit(high), l = HexDigit(low);
    if (h < 0 || l < 0) return CRYPT_E_DATA;
    *out = (unsigned char)(h << 4 | l);
    return 0;
}

int Text_ParseDecimal(unsigned long *value, size_t *used, const char *text, size_t length)
{
    size_t i = 0;
    unsigned long v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        unsigned long digit = (unsigned long)(text[i] - '0');
        // Tests before multiplying, so v never passes 32 bits even where unsigned long is wider.
        // At v = 429496729 a digit 5 is accepted, giving 4294967295, and a digit 6 is refused.
        if (v > (0xffffffffUL - digit) / 10) return CRYPT_E_ATTR_TYPE;
        v = v * 10 + digit;
        i++;
    }
    if (i == 0) return CRYPT_E_ATTR_TYPE;
    *value = v;
    *used = i;
    return 0;
}

// Each round reads one number and then needs either the end or a dot. "1.2.840" gives 2A for 1 *
// 40 + 2, then 86 48. *outLength stays 0 until the whole text is accepted, though out may already
// hold some octets after a failure.
int Oid_FromText(unsigned char *out, size_t *outLength, size_t max, const char *text,
                 size_t length)
{
    unsigned long first = 0, value = 0;
    size_t at = 0, used = 0, count = 0, n = 0;
    *outLength = 0;
    while (true) {
        if (Text_ParseDecimal(&value, &n, text + at, length - at)) return CRYPT_E_ATTR_TYPE;
        at += n;
        if (count == 0) {
            if (value > 2) return CRYPT_E_ATTR_TYPE;
            first = value;
        } else if (count == 1) {
            // The first two numbers share one subidentifier, which may
            // itself need several octets (2.999 is 88 37).
            if (first < 2 && value >= 40) return CRYPT_E_ATTR_TYPE;
            // The first number adds at most 80, so this keeps the sum within 32 bits.
            if (value > 0xffffffffUL - 80) return CRYPT_E_ATTR_TYPE;
            if (!AppendBase128(out, &used, max, first * 40 + value)) return CRYPT_E_ATTR_TYPE;
        } else if (!AppendBase128(out, &used, max, value)) {
            return CRYPT_E_ATTR_TYPE;
        }
        count++;
        if (at == length) break;
        if (text[at] != '.') return CRYPT_E_ATTR_TYPE;
        // A dot at the very end leaves no digits for the next round, which Text_ParseDecimal
        // refuses.
        at++;
    }
    if (count < 2) return CRYPT_E_ATTR_TYPE;
    *outLength = used;
    return 0;
}

// Reads type, "=", an optional tag in angle brackets, the value and one separator. *used counts
// the separator too, so the caller can continue right behind it. It is set only on success.
int NameObj_ParseAva(NameTextAva *ava, size_t *used, const char *text, size_t length,
                     CryptObject *owner)
{
    CryptHost_MemFill(ava, 0, sizeof *ava);
    size_t at = SkipSpace(text, length, 0), start = at;
    while (at < length && !Space(text[at]) && text[at] != '=') at++;
    size_t typeLength = at - start;
    bool shortName = false, country = false;
    // The prefix must be in capitals and have something after it; a bare "OID." is looked up as a
    // short name instead. Short names are compared with their case as well.
    if (typeLength > 4 && CryptHost_MemCompare(text + start, "OID.", 4) == 0) {
        int rc = Oid_FromText(ava->oid, &ava->oidLength, sizeof ava->oid, text + start + 4,
                              typeLength - 4);
        if (rc) return rc;
    } else {
        size_t row = 0;
        for (; row < 18; row++) {
            const NameAttrRow &r = NameShortNameTable[row];
            if (CryptHost_StrLen(r.shortName) == typeLength &&
                CryptHost_MemCompare(r.shortName, text + start, typeLength) == 0)
                break;
        }
        if (row == 18) return CRYPT_E_ATTR_TYPE;
        CryptHost_MemCopy(ava->oid, NameShortNameTable[row].oid, NameShortNameTable[row].oidLength);
        ava->oidLength = NameShortNameTable[row].oidLength;
        shortName = true;
        // Row 0 of the table is the one short name whose value may not be T61, whether asked for
        // by "<>" or reached by the fallback further down.
        country = row == 0;
    }
    at = SkipSpace(text, length, at);
    if (at == length || text[at] != '=') return CRYPT_E_ATTR_VALUE_TAG;
    at = SkipSpace(text, length, at + 1);
    bool angle = false;
    ava->tag = NAME_TAG_PRINTABLE;
    if (at < length && text[at] == '<') {
        angle = true;
        unsigned char tag;
        // "<>" selects T61, while two hex digits give the identifier octet itself: "<16>" is 22,
        // NAME_TAG_IA5.
        if (at + 1 < length && text[at + 1] == '>') {
            ava->tag = NAME_TAG_T61;
            at += 2;
        } else if (at + 3 < length && text[at + 3] == '>' &&
                   Hex_PairToByte(&tag, text[at + 1], text[at + 2]) == 0) {
            ava->tag = tag;
            at += 4;
        } else {
            return CRYPT_E_ATTR_VALUE_TAG;
        }
        if (country && ava->tag == NAME_TAG_T61) return CRYPT_E_ATTR_VALUE_TAG;
    }
    at = SkipSpace(text, length, at);
    // A text that stops after "=" is an error; an empty value at the end has to be written as "".
    if (at == length) return CRYPT_E_ATTR_VALUE;
    // The value's octets are never more than the text left.
    void *block;
    // The block belongs to owner from here on, so the error returns below leave it for the owner
    // to release.
    int rc = Crypt_ObjectAlloc(&block, length - at, owner);
    if (rc) return rc;
    unsigned char *value = static_cast<unsigned char *>(block);
    size_t n = 0;
    if (text[at] == '#') {
        at++;
        size_t begin = at;
        while (at < length && !Space(text[at]) && text[at] != ',' && text[at] != ';' &&
               text[at] != '+')
            at++;
        // An even count keeps text[i + 1] inside the digit run in the loop below. The octets are
        // stored as given: "#0C1F" yields 0C 1F.
        if ((at - begin) % 2) return CRYPT_E_ATTR_VALUE;
        for (size_t i = begin; i < at; i += 2)
            if (Hex_PairToByte(&value[n++], text[i], text[i + 1])) return CRYPT_E_ATTR_VALUE;
    } else if (text[at] == '"') {
        at++;
        // Separators and blanks lose their meaning between quotes, and a backslash takes the next
        // character literally, which is how a quote gets into a value.
        while (at < length && text[at] != '"') {
            if (text[at] == '\\' && at + 1 < length) at++;
            value[n++] = (unsigned char)text[at++];
        }
        if (at == length) return CRYPT_E_ATTR_VALUE;
        at++;
    } else {
        // Without quotes a backslash is an ordinary character. Blanks inside the value stay, and
        // those before the separator are trimmed.
        while (at < length && text[at] != ',' && text[at] != ';' && text[at] != '+')
            value[n++] = (unsigned char)text[at++];
        while (n && Space((char)value[n - 1])) n--;
    }
    // Only a short name without angle brackets may fall back to T61. With "OID." or an explicit
    // "<13>" the caller's choice of tag stands, and a value that does not suit it is refused.
    if (ava->tag == NAME_TAG_PRINTABLE && !Ber_IsPrintableString(value, n)) {
        if (!shortName || angle || country) return CRYPT_E_ATTR_VALUE;
        ava->tag = NAME_TAG_T61;
    }
    at = SkipSpace(text, length, at);
    ava->joinsNext = 0;
    if (at < length) {
        // Catches stray text after a closing quote or a hex value, such as a second word.
        if (text[at] != ',' && text[at] != ';' && text[at] != '+') return CRYPT_E_ATTR_VALUE;
        ava->joinsNext = text[at] == '+';
        at++;
    }
    ava->value = value;
    ava->valueLength = n;
    *used = at;
    return 0;
}

// Parses and checks the whole text into scratch storage first, and only then empties the name and
// refills it. A text of blanks alone leaves the name with an empty AVA list.
int NameObj_SetText(CryptObject *name, const char *text, const Crypt_ErrorSink *sink)
{
    void *view;
    // The view found is not used; an error other than CRYPT_E_NOT_FOUND ends the call before the
    // name is touched.
    int rc = NameObj_FindView(&view, name, NameTextView_Builder, sink);
    if (rc && rc != CRYPT_E_NOT_FOUND) return rc;
    ParsedList list;
    if (Crypt_NewObject(&list.scratch, nullptr, 0, &kScratchFamily)) return CRYPT_E_MEMORY;
    size_t length = CryptHost_StrLen(text), at = SkipSpace(text, length, 0);
    while (at < length) {
        void *grown = list.avas;
        if ((rc = Crypt_ObjectRealloc(&grown, (list.count + 1) * sizeof(NameTextAva),
                                      list.scratch)) != 0)
            return rc;
        list.avas = static_cast<NameTextAva *>(grown);
        size_t used = 0;
        if ((rc = NameObj_ParseAva(&list.avas[list.count], &used, text + at, length - at,
                                   list.scratch)) != 0)
            return rc;
        // Counted only once parsed, so entries below count are always complete.
        list.count++;
        at = SkipSpace(text, length, at + used);
    }
    // Has to finish before Crypt_ClearObject, so that a refused AVA is found while the name still
    // has its old contents. CRYPT_E_NOT_FOUND from the check does not refuse an AVA.
    for (size_t i = 0; i < list.count; i++) {
        const unsigned char *staticOid;
        const NameTextAva *a = &list.avas[i];
        rc = NameAttr_Check(&staticOid, a->oid, a->oidLength, a->tag, a->valueLength);
        if (rc && rc != CRYPT_E_NOT_FOUND) return rc;
    }
    Crypt_ClearObject(name);
    CryptObject *avas;
    if ((rc = NameObj_GetAvaList(&avas, name, 1, sink)) != 0) return rc;
    // Going backwards, the AVA added just before is the one that follows in the text, so joinsNext
    // means staying in its RDN. For "a+b, c" the order is c (new RDN), b (new RDN), a (same RDN as
    // b).
    for (size_t i = list.count; i-- > 0;) {
        const NameTextAva *a = &list.avas[i];
        rc = NameObj_AddAva(nullptr, name, a->oid, a->oidLength, a->tag, a->value, a->valueLength,
                            a->joinsNext ? 0 : 1, sink);
        if (rc) return rc;
    }
    return 0;
}
