/*
 * Formats a name as labelled text lines and lets the user pick one name out of the certificate
 * database. PemTool_SelectName asks for a common name, receives the matching keys as one packed
 * array and loads the subject of one key at a time into a candidate, which PemTool_ShowName prints
 * as the text built by PemTool_NameText. An accepted candidate is rebuilt from its DER for the
 * caller, while a cancelled or fruitless search leaves the caller's pointer null.
 */
#include "crypto/pemtool.h"

#include "crypto/certdb.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"

#include <string.h>

namespace {

struct Label {
    unsigned char last; // last arc of 2.5.4
    const char *text;
};

// Each label is 15 characters and a tab, as is the fallback in LabelOf. PemTool_NameText reserves
// PEMTOOL_LABEL_WIDTH bytes for it, so a label longer than that constant would overrun the buffer.
const Label kLabels[] = {
    {6, "       Country:\t"}, {8, "         State:\t"},  {7, "      Locality:\t"},
    {10, "  Organization:\t"}, {11, "     Org. Unit:\t"}, {3, "   Common Name:\t"},
    {12, "         Title:\t"}, {9, "Street Address:\t"}, {17, "   Postal Code:\t"},
};

const char *LabelOf(const unsigned char *oid, size_t length)
{
    // The contents of 2.5.4.x are three bytes, the first joining two arcs as 2 * 40 + 5 = 0x55, so
    // 55 04 03 gives the Common Name label.
    if (length == 3 && oid[0] == 0x55 && oid[1] == 0x04)
        for (const Label &l : kLabels)
            if (l.last == oid[2]) return l.text;
    return "(unknown type):\t";
}

} // namespace

int PemTool_NameText(char **text, CryptObject *name, const Crypt_ErrorSink *sink)
{
    *text = nullptr;
    size_t count = 0;
    int rc = NameObj_GetAvaCount(&count, name, sink);
    if (rc) return rc;
    static const char kEmpty[] = "(the name is empty)";
    // Room per value: "--", the label, "<" value ">" and the line end, so
    // that values of any length fit.
    size_t size = sizeof kEmpty;
    // The first pass only measures and the second writes, so anything added to the output below
    // must be counted here too.
    for (size_t i = 0; i < count; i++) {
        const unsigned char *oid, *value;
        size_t oidLength, valueLength;
        unsigned tag;
        int newRdn;
        if ((rc = NameObj_GetAva(&oid, &oidLength, &tag, &value, &valueLength, &newRdn, name, i,
                                 sink)) != 0)
            return rc;
        size += 2 + PEMTOOL_LABEL_WIDTH + 2 + valueLength + 1;
    }
    char *out = static_cast<char *>(CryptHost_Alloc(size));
    if (!out) return CRYPT_E_MEMORY;
    size_t n = 0;
    if (count == 0) {
        memcpy(out, kEmpty, sizeof kEmpty);
        *text = out;
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        const unsigned char *oid, *value;
        size_t oidLength, valueLength;
        unsigned tag;
        int newRdn;
        NameObj_GetAva(&oid, &oidLength, &tag, &value, &valueLength, &newRdn, name, i, sink);
        // A value in the same RDN as the one before it is marked with "--"; the first value of the
        // name never is.
        if (i > 0 && !newRdn) {
            memcpy(out + n, "--", 2);
            n += 2;
        }
        const char *label = LabelOf(oid, oidLength);
        size_t ln = strlen(label);
        memcpy(out + n, label, ln);
        n += ln;
        // 0x13 is PrintableString. The bytes of other types are copied unconverted between angle
        // brackets.
        bool printable = tag == 0x13;
        if (!printable) out[n++] = '<';
        memcpy(out + n, value, valueLength);
        n += valueLength;
        if (!printable) out[n++] = '>';
        out[n++] = '\n';
    }
    // At least one value was written, so n is above zero; the terminator takes over the last
    // newline's byte.
    out[n - 1] = '\0'; // the last line end goes
    *text = out;
    return 0;
}

void PemTool_ShowName(CryptObject *name, PemToolInput *input)
{
    char *text = nullptr;
    if (PemTool_NameText(&text, name, nullptr)) return;
    PemTool_Print("  ____________________", 0, PEMTOOL_PRINT_PLAIN, input);
    PemTool_Print(text, 0, PEMTOOL_PRINT_PLAIN, input);
    PemTool_Print("  ____________________", 0, PEMTOOL_PRINT_PLAIN, input);
    CryptHost_WipeFree(text, strlen(text) + 1);
}

int PemTool_SelectName(const CryptHost_CertDbMethods *db, const char *prompt, int alwaysConfirm,
                       CryptObject **name, const Crypt_ErrorSink *sink, PemToolInput *input)
{
    *name = nullptr;
    char answer[PEMTOOL_NAME_ANSWER];
    PemTool_Ask(answer, sizeof answer, prompt, input);
    if (!answer[0]) return CRYPT_E_CANCELLED;
    unsigned char *keys = nullptr;
    size_t count = 0;
    int rc = CryptHost_DbFindByCommonName(&keys, &count, answer, strlen(answer),
                                          db ? db->db : nullptr);
    CryptObject *candidate = nullptr;
    if (rc == 0 && count == 0) rc = CRYPT_E_NOT_FOUND;
    for (size_t i = 0; rc == 0 && i < count; i++) {
        if ((rc = NameObj_Create(&candidate)) != 0) break;
        rc = CryptHost_DbSubjectOfKey(candidate, keys + i * CERTDB_KEY_SIZE, db->db);
        if (rc) break;
        // A single match is taken without a question unless the caller insists on one.
        if (count == 1 && !alwaysConfirm) break;
        PemTool_ShowName(candidate, input);
        char yes[PEMTOOL_NAME_ANSWER];
        PemTool_Ask(yes, sizeof yes,
                    "  Is this the correct full name? (y, n, blank to cancel): ", input);
        if (yes[0] == 'y' || yes[0] == 'Y') break;
        NameObj_Destroy(&candidate);
        // A blank answer cancels, and anything else not starting with y counts as no. Refusing the
        // last candidate ends like a search without matches.
        if (!yes[0]) rc = CRYPT_E_CANCELLED;
        else if (i + 1 == count) rc = CRYPT_E_NOT_FOUND;
    }
    CryptHost_Free(keys);
    if (rc == 0) {
        // The name is a copy, so that it outlives the database's records.
        const unsigned char *der;
        size_t length;
        rc = NameObj_GetDer(&der, &length, candidate, sink);
        BerItem item = {der, length};
        if (rc == 0) rc = NameObj_NewFromDer(name, &item, sink);
    }
    // A candidate whose loading failed is still held after the loop, so it is released here along
    // with an accepted one.
    NameObj_Destroy(&candidate);
    if (rc == CRYPT_E_NOT_FOUND) {
        PemTool_Print("ERROR: Cannot find full name for common name", 0, 0, input);
    } else if (rc && rc != CRYPT_E_CANCELLED) {
        if (sink && sink->callback) sink->callback("selecting name", CRYPT_SINK_ERROR, rc, sink->arg);
    }
    return rc;
}
