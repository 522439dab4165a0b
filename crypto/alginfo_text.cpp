// The text forms of algorithms: the names with optional parameters that
// privacy-enhanced messages carry in their header fields.
#include "crypto/alginfo.h"

#include "crypto/cbc.h"
#include "crypto/cipherh.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/printable.h"

namespace {

// TextNewHandler compares against this coder's address before the table is defined below, and a
// const at namespace scope needs extern to be declared without its value.
extern const AlgParamCoder kRc2TextCoder;

// Only space and tab count as blank; a carriage return or line feed is treated as an ordinary
// character and fails the matching.
bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

const AlgInfoTextType *Form(const void *form)
{
    return static_cast<const AlgInfoTextType *>(form);
}

// Walks the form's name and the text together, skipping blanks in the text, so "DES - CBC,..."
// matches "DES-CBC". What follows the name, comma included, goes to the form's coder, which stores
// the info in the object.
int TextSet(const void *form, AlgObj *obj, const void *info)
{
    const char *text = static_cast<const char *>(info);
    const char *name = Form(form)->name;
    while (*name) {
        if (Blank(*text)) {
            text++;
            continue;
        }
        // A text that ends early fails here too, since its terminator differs from every name
        // character; the loop therefore never runs past the end.
        if (*text != *name) return ALG_E_INFO_FORM;
        text++;
        name++;
    }
    const char *rest = text;
    while (Blank(*rest)) rest++;
    // The name must end at a comma or at the end of the text. Without this test "RSA-MD5" would
    // match the form "RSA" with "-MD5" left over.
    if (*rest && *rest != ',') return ALG_E_INFO_FORM;
    return Form(form)->coder->decodeSet(form, obj, rest);
}

// Runs after TextSet has stored the info. A form with an underlying algorithm passes that
// algorithm's own record to its class, not the text form; a form without one gets a padding
// handler picked by the identity of its coder.
AlgHandler *TextNewHandler(const void *form, AlgObj *obj)
{
    if (!Form(form)->underlying)
        return Form(form)->coder == &kRc2TextCoder ? PadHandler_NewRc2(form, obj)
                                                   : PadHandler_NewDes(form, obj);
    const void *type = InfoType_Of(Form(form)->underlying);
    return static_cast<const AlgInfoType *>(type)->cls->newHandler(type, obj);
}

// Rebuilds the text from what the object holds. Without parameters the caller gets the static name
// itself, which it must neither change nor free; otherwise name and parameters are joined in a
// block allocated through the object's info holder.
int TextGet(const void *form, void **value, AlgObj *obj)
{
    void *params = nullptr;
    int rc = Form(form)->coder->getEncode(form, &params, obj);
    if (rc) return rc;
    const char *name = Form(form)->name;
    if (!params) {
        *value = const_cast<char *>(name);
        return 0;
    }
    const char *p = static_cast<const char *>(params);
    size_t nl = CryptHost_StrLen(name), pl = CryptHost_StrLen(p);
    void *block;
    rc = InfoHolder_Alloc(&obj->info, &block, nl + pl + 1);
    if (rc == 0) {
        char *out = static_cast<char *>(block);
        CryptHost_MemCopy(out, name, nl);
        // The extra byte copies the terminator of the parameters along with them.
        CryptHost_MemCopy(out + nl, p, pl + 1);
        *value = out;
    }
    // The encoder's text belongs to this function, so it is wiped and freed whether or not the
    // holder gave a block.
    CryptHost_WipeFree(params, pl + 1);
    return rc;
}

const AlgInfoClass kTextClass = {TextSet, TextNewHandler, TextGet};

// The form takes no parameters: even a bare comma after the name is refused. The info is then set
// under the underlying algorithm with a null value.
int PlainDecode(const void *form, AlgObj *obj, const void *params)
{
    const char *rest = static_cast<const char *>(params);
    if (*rest) return ALG_E_INPUT;
    const void *type = InfoType_Of(Form(form)->underlying);
    return static_cast<const AlgInfoType *>(type)->cls->set(type, obj, nullptr);
}

int PlainEncode(const void *form, void **params, AlgObj *obj)
{
    *params = nullptr;
    // The lookup only asks whether the underlying info is present. Null parameters tell TextGet to
    // return the bare name.
    return InfoHolder_Lookup(&obj->info, InfoType_Of(Form(form)->underlying), nullptr)
               ? 0
               : ALG_E_INFO_FORM;
}

// Expects a comma and the initialisation vector in hex; a bare "DES-CBC" is refused.
int DesDecode(const void *, AlgObj *obj, const void *params)
{
    const char *rest = static_cast<const char *>(params);
    if (*rest != ',') return ALG_E_INPUT;
    rest++;
    size_t count;
    int rc = Hex_CountDigits(&count, rest);
    if (rc) return rc;
    // The initialisation vector is written as all 16 digits; a shorter
    // run is a broken header, not a vector with a leading zero dropped.
    if (count != 2 * CBC_BLOCK) return ALG_E_INPUT;
    // Hex_CountDigits stops at a comma, so a second parameter would go unnoticed without this scan
    // to the end of the text.
    const char *end = rest;
    while (*end && *end != ',') end++;
    if (*end) return ALG_E_INPUT;
    unsigned char iv[CBC_BLOCK];
    if ((rc = Hex_ToBytes(iv, CBC_BLOCK, rest)) != 0) return rc;
    const void *type = InfoType_Of(AlgInfo_DesCbcPad);
    return static_cast<const AlgInfoType *>(type)->cls->set(type, obj, iv);
}

int DesEncode(const void *, void **params, AlgObj *obj)
{
    void *iv;
    if (!InfoHolder_Lookup(&obj->info, InfoType_Of(AlgInfo_DesCbcPad), &iv))
        return ALG_E_INFO_FORM;
    // With an 8-byte block this is 18 bytes: the comma, 16 digits and the terminator. TextGet
    // frees it.
    char *text = static_cast<char *>(CryptHost_Alloc(2 * CBC_BLOCK + 2));
    if (!text) return ALG_E_MEMORY;
    text[0] = ',';
    Hex_FromBytes(text + 1, static_cast<unsigned char *>(iv), CBC_BLOCK);
    text[2 * CBC_BLOCK + 1] = 0;
    *params = text;
    return 0;
}

// RC2-CBC: "," and the printable encoding of the DER parameters of the
// rc2CBC identifier, read and written through that identifier's coder.
const AlgInfoBerType *Rc2Ber()
{
    return static_cast<const AlgInfoBerType *>(InfoType_Of(AlgInfo_Rc2CbcBer));
}

// Decodes everything after the comma into a temporary buffer and hands the bytes to the BER coder
// as one item. The buffer is wiped on return, so the item is valid only during the decodeSet call.
int Rc2TextDecode(const void *, AlgObj *obj, const void *params)
{
    const char *rest = static_cast<const char *>(params);
    if (*rest != ',') return ALG_E_INPUT;
    rest++;
    size_t n = CryptHost_StrLen(rest);
    // The spare byte keeps the request above zero when nothing follows the comma.
    unsigned char *der = static_cast<unsigned char *>(CryptHost_Alloc(n + 1));
    if (!der) return ALG_E_MEMORY;
    PrintableCoder storage;
    PrintableCoder *coder = PrintableCoder_Create(&storage);
    PrintableCoder_DecodeInit(coder);
    size_t a = 0, b = 0;
    int rc = PrintableCoder_DecodeUpdate(coder, der, &a, n + 1,
                                         reinterpret_cast<const unsigned char *>(rest), n);
    if (!rc) rc = PrintableCoder_DecodeFinal(coder, der + a, &b, n + 1 - a);
    if (!rc) {
        BerItem item = {der, a + b};
        rc = Rc2Ber()->coder->decodeSet(Rc2Ber(), obj, &item);
    }
    CryptHost_WipeFree(der, n + 1);
    return rc;
}

int Rc2TextEncode(const void *, void **params, AlgObj *obj)
{
    void *encoded = nullptr;
    int rc = Rc2Ber()->coder->getEncode(Rc2Ber(), &encoded, obj);
    if (rc) return rc;
    BerItem *item = static_cast<BerItem *>(encoded);
    // Every started group of three bytes takes four characters: 10 bytes give (10 + 2) / 3 * 4 =
    // 16.
    size_t chars = (item->length + 2) / 3 * 4;
    char *text = static_cast<char *>(CryptHost_Alloc(chars + 2));
    if (text) {
        PrintableCoder storage;
        PrintableCoder *coder = PrintableCoder_Create(&storage);
        PrintableCoder_EncodeInit(coder);
        size_t a = 0, b = 0;
        unsigned char *out = reinterpret_cast<unsigned char *>(text + 1);
        PrintableCoder_EncodeUpdate(coder, out, &a, chars, item->data, item->length);
        PrintableCoder_EncodeFinal(coder, out + a, &b, chars - a);
        text[0] = ',';
        text[1 + a + b] = 0;
    }
    // The data goes before the item, because its pointer and length are read from the item. Both
    // are released even when the text could not be allocated.
    CryptHost_WipeFree(const_cast<unsigned char *>(item->data), item->length);
    CryptHost_WipeFree(item, sizeof *item);
    if (!text) return ALG_E_MEMORY;
    *params = text;
    return 0;
}

const AlgParamCoder kPlainCoder = {PlainDecode, PlainEncode};
const AlgParamCoder kDesCoder = {DesDecode, DesEncode};
extern const AlgParamCoder kRc2TextCoder = {Rc2TextDecode, Rc2TextEncode};

// Accepts upper-case digits only; "a" to "f" give -1 and make the whole text invalid.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Defines a static record and the getter that hands it out. The getter returns INFO_ALG, which
// AlgObj_SetInfo requires, and the class pointer comes first so that the record can be read as an
// AlgInfoType.
#define TEXTFORM(name, text, coder, underlying)                                                   \
    static const AlgInfoTextType k##name = {{&kTextClass}, text, &coder, underlying};             \
    int name(const void **out)                                                                    \
    {                                                                                             \
        *out = &k##name;                                                                          \
        return INFO_ALG;                                                                          \
    }

// The private and public forms share the name "RSA", so the text alone cannot tell them apart; the
// getter or list the caller uses decides.
TEXTFORM(PemAlg_RsaPrivate, "RSA", kPlainCoder, AlgInfo_RsaPrivateDecrypt)
TEXTFORM(PemAlg_RsaPublic, "RSA", kPlainCoder, AlgInfo_RsaPublicEncrypt)
TEXTFORM(PemAlg_RsaMd5, "RSA-MD5", kPlainCoder, AlgInfo_Md5Digest)
TEXTFORM(PemAlg_RsaMd2, "RSA-MD2", kPlainCoder, AlgInfo_Md2Digest)
TEXTFORM(PemAlg_DesCbc, "DES-CBC", kDesCoder, nullptr)
TEXTFORM(PemAlg_Rc2Cbc, "RC2-CBC", kRc2TextCoder, nullptr)

void Hex_FromBytes(char *out, const unsigned char *bytes, size_t n)
{
    // Writes exactly 2 * n characters and no terminator, which is left to the caller.
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

// Counts the digits up to a comma or the end, passing over blanks. Empty text gives 0; on a bad
// character the count is left unwritten.
int Hex_CountDigits(size_t *count, const char *text)
{
    size_t n = 0;
    for (; *text && *text != ','; text++) {
        if (Blank(*text)) continue;
        if (HexValue(*text) < 0) return ALG_E_INPUT;
        n++;
    }
    *count = n;
    return 0;
}

// Fills n bytes from 2 * n digits, or from one fewer when a leading zero was dropped. For n = 2,
// "ABC" starts at digit 1 and gives 0A BC.
int Hex_ToBytes(unsigned char *bytes, size_t n, const char *text)
{
    size_t count;
    int rc = Hex_CountDigits(&count, text);
    if (rc) return rc;
    // Written as count + 1 so that the subtraction 2 * n - 1 cannot wrap when n is 0.
    if (count > 2 * n || count + 1 < 2 * n) return ALG_E_INPUT;
    size_t digit = 2 * n - count; // an odd count starts in the low half
    // The digits are merged in with OR, so the bytes must start at zero.
    CryptHost_MemFill(bytes, 0, n);
    for (; *text && *text != ','; text++) {
        if (Blank(*text)) continue;
        // Cannot be -1 here, as Hex_CountDigits has already accepted the same stretch of text.
        unsigned v = (unsigned)HexValue(*text);
        bytes[digit / 2] = (unsigned char)(bytes[digit / 2] | (digit % 2 ? v : v << 4));
        digit++;
    }
    return 0;
}

// Each list ends with a null getter, and carries no length of its own.
const InfoTypeGetter PemAlgList_Dek[] = {PemAlg_DesCbc, PemAlg_Rc2Cbc, nullptr};
const InfoTypeGetter PemAlgList_MicDigest[] = {PemAlg_RsaMd2, PemAlg_RsaMd5, nullptr};
const InfoTypeGetter PemAlgList_RsaPublic[] = {PemAlg_RsaPublic, nullptr};
const InfoTypeGetter PemAlgList_RsaPrivate[] = {PemAlg_RsaPrivate, nullptr};
