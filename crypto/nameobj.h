// Distinguished names: the name object keeps a name's DER and, built when
// first asked for, the list of its attribute value assertions and a
// one-line text (short attribute names, the most specific RDN first).
#ifndef CORVEX_CRYPTO_NAMEOBJ_H
#define CORVEX_CRYPTO_NAMEOBJ_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>

enum {
    NAME_TAG_PRINTABLE = 19,
    NAME_TAG_T61 = 20,
    NAME_TAG_IA5 = 22,
    NAME_MAX_VIEWS = 2
};

typedef int (*NameViewBuilder)(BerItem *der, void *handle, CryptObject *name,
                               const Crypt_ErrorSink *sink);

struct NameView {
    NameViewBuilder builder;
    void *handle;
};

struct NameObjData {
    const unsigned char *der; // null while the name has no encoding
    size_t derLength;
    size_t viewCount;
    NameView views[NAME_MAX_VIEWS];
    char *text;      // the text view's block while it is built
    size_t textSize; // its allocated size
};

struct Ava {
    const unsigned char *oid;
    size_t oidLength;
    unsigned tag; // the value's identifier octet
    const unsigned char *value;
    size_t valueLength;
    int newRdn; // 1: this AVA begins an RDN
};

struct AvaListData {
    size_t count;
    Ava *avas;
};

struct NameAttrRow {
    const char *shortName;
    const unsigned char *oid;
    size_t oidLength;
    size_t maxLength; // 0: not checked
};
// The nine checked types, then nine more that only have short names.
extern const NameAttrRow NameShortNameTable[18];
enum { NAME_ATTR_CHECKED = 9 };

// The Name template (the X.500 Name type).
extern const BerEntry Name_Template[];

int NameObj_Create(CryptObject **out);
void NameObj_Destroy(CryptObject **name);
int NameObj_SetDer(CryptObject *name, const unsigned char *der, size_t length,
                   const Crypt_ErrorSink *sink);
int NameObj_SetDerCopy(CryptObject *name, const BerItem *der, const Crypt_ErrorSink *sink);
int NameObj_NewFromDer(CryptObject **out, const BerItem *der, const Crypt_ErrorSink *sink);
// The pointer belongs to the name object.
int NameObj_GetDer(const unsigned char **der, size_t *length, CryptObject *name,
                   const Crypt_ErrorSink *sink);
int NameObj_GetAvaList(CryptObject **list, CryptObject *name, int create,
                       const Crypt_ErrorSink *sink);
int NameObj_GetAvaCount(size_t *count, CryptObject *name, const Crypt_ErrorSink *sink);
int NameObj_GetAva(const unsigned char **oid, size_t *oidLength, unsigned *tag,
                   const unsigned char **value, size_t *valueLength, int *newRdn,
                   CryptObject *name, size_t index, const Crypt_ErrorSink *sink);
int NameObj_AddAva(size_t *index, CryptObject *name, const unsigned char *oid, size_t oidLength,
                   unsigned tag, const unsigned char *value, size_t valueLength, int newRdn,
                   const Crypt_ErrorSink *sink);
int AvaList_Append(size_t *index, CryptObject *list, const unsigned char *oid, size_t oidLength,
                   unsigned tag, const unsigned char *value, size_t valueLength, int newRdn);
int AvaList_Encode(BerItem *der, void *list, CryptObject *name, const Crypt_ErrorSink *sink);
int NameAttr_Check(const unsigned char **staticOid, const unsigned char *oid, size_t oidLength,
                   unsigned tag, size_t valueLength);
// The text stays valid until the name object changes.
int NameObj_GetText(const char **text, CryptObject *name, const Crypt_ErrorSink *sink);
int NameObj_FormatText(char **text, CryptObject *name, const Crypt_ErrorSink *sink);
int NameObj_AddView(CryptObject *name, NameViewBuilder builder, void *handle);
int NameObj_FindView(void **handle, CryptObject *name, NameViewBuilder builder,
                     const Crypt_ErrorSink *sink);
int NameTextView_Builder(BerItem *der, void *handle, CryptObject *name,
                         const Crypt_ErrorSink *sink);

// One AVA read from a name text; the value is a block of the parse's
// owner object.
struct NameTextAva {
    unsigned char oid[32];
    size_t oidLength;
    unsigned tag;
    const unsigned char *value;
    size_t valueLength;
    int joinsNext; // a "+" followed: the next AVA is of the same RDN
};

// Dotted decimal into OID contents; 262 for anything but numbers joined by
// single dots, a first number above 2 or a second of 40 or more under 0 or 1.
int Oid_FromText(unsigned char *out, size_t *outLength, size_t max, const char *text,
                 size_t length);
// Two hexadecimal digits of either case into an octet (274 otherwise).
int Hex_PairToByte(unsigned char *out, char high, char low);
// The leading run of digits (262 when there is none or it overflows).
int Text_ParseDecimal(unsigned long *value, size_t *used, const char *text, size_t length);
int NameObj_ParseAva(NameTextAva *ava, size_t *used, const char *text, size_t length,
                     CryptObject *owner);
// The inverse of the text form: the name becomes the text's AVAs, the
// first RDN of the text last in DER order. On failure the name keeps
// what it had.
int NameObj_SetText(CryptObject *name, const char *text, const Crypt_ErrorSink *sink);

// Text blocks owned by an object: appended to, with a NUL kept after the
// text; *size is the allocated size.
int Text_Append(char **text, size_t *size, const char *data, size_t length, CryptObject *owner);
int Text_Decimal(char **text, size_t *size, unsigned long value, CryptObject *owner);
int Text_Hex2(char **text, size_t *size, unsigned char octet, CryptObject *owner);

#endif
