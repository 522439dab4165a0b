// Attributes objects: a SET OF Attribute kept as DER, as a list of types
// with their values, or both, with typed access to the signing time, the
// challenge password and the postal address.
#ifndef CORVEX_CRYPTO_ATTROBJ_H
#define CORVEX_CRYPTO_ATTROBJ_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

enum {
    POSTAL_ADDRESS_LINES = 6,
    POSTAL_LINE_MAX = 30,
    ATTR_TAG_PRINTABLE = 19,
    ATTR_TAG_T61 = 20,
    ATTR_TAG_UTC_TIME = 23,
};

struct AttrValue {
    const unsigned char *encoding; // identifier, length and contents
    size_t length;
    void *cache;                   // a decoded form, made by the typed getters
};

struct AttrRecord {
    const unsigned char *oid;      // contents octets
    size_t oidLength;
    size_t valueCount;
    AttrValue *values;
};

struct AttrListData {
    size_t count;
    AttrRecord *attrs;
};

struct AttrObjData {
    const unsigned char *der;
    size_t derLength;
    CryptObject *list;             // AttrListData child, or null
};

struct PostalAddressLine {
    unsigned tag;                  // 19 or 20
    const unsigned char *text;
    size_t length;
};

struct PostalAddress {
    size_t lineCount;
    PostalAddressLine lines[POSTAL_ADDRESS_LINES];
};

// OID contents of the typed attributes.
extern const BerItem AttrOid_SigningTime;
extern const BerItem AttrOid_ChallengePassword;
extern const BerItem AttrOid_PostalAddress;

// The SET OF Attribute template.
extern const BerEntry Attr_Template[];

int AttrObj_Create(CryptObject **out);
void AttrObj_Clear(CryptObject *obj);
void AttrObj_Destroy(CryptObject **obj);

int AttrObj_SetDer(CryptObject *obj, const unsigned char *der, size_t length,
                   const Crypt_ErrorSink *sink);
int AttrObj_SetDerCopy(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink);
// The contents of a SET given without its identifier and length.
int AttrObj_SetImplicit(CryptObject *obj, const BerItem *contents, const Crypt_ErrorSink *sink);
// Both point into the object.
int AttrObj_GetDer(const unsigned char **der, size_t *length, CryptObject *obj,
                   const Crypt_ErrorSink *sink);
int AttrObj_GetContents(BerItem *contents, CryptObject *obj, const Crypt_ErrorSink *sink);
int AttrObj_GetList(CryptObject **list, CryptObject *obj, int create, const Crypt_ErrorSink *sink);

int AttrObj_TypeCount(size_t *count, CryptObject *obj, const Crypt_ErrorSink *sink);
int AttrObj_TypeAt(const unsigned char **oid, size_t *oidLength, CryptObject *obj, size_t index,
                   const Crypt_ErrorSink *sink);
int AttrObj_ValueCount(size_t *count, CryptObject *obj, const unsigned char *oid,
                       size_t oidLength, const Crypt_ErrorSink *sink);
int AttrObj_ValueAt(AttrValue **value, CryptObject *obj, const unsigned char *oid,
                    size_t oidLength, size_t index, const Crypt_ErrorSink *sink);
int AttrObj_GetValue(const unsigned char **encoding, size_t *length, CryptObject *obj,
                     const unsigned char *oid, size_t oidLength, size_t index,
                     const Crypt_ErrorSink *sink);
int AttrObj_GetValueParts(unsigned *tag, const unsigned char **contents, size_t *length,
                          CryptObject *obj, const unsigned char *oid, size_t oidLength,
                          size_t index, const Crypt_ErrorSink *sink);
// 259 unless the attribute has exactly one value.
int AttrObj_SingleValue(AttrValue **value, CryptObject *obj, const unsigned char *oid,
                        size_t oidLength, const Crypt_ErrorSink *sink);

int AttrObj_AddValueEncoded(CryptObject *obj, const unsigned char *oid, size_t oidLength,
                            const unsigned char *encoding, size_t length,
                            const Crypt_ErrorSink *sink);
int AttrObj_AddValue(CryptObject *obj, const unsigned char *oid, size_t oidLength, unsigned tag,
                     const unsigned char *contents, size_t length, const Crypt_ErrorSink *sink);
int AttrObj_Remove(CryptObject *obj, const unsigned char *oid, size_t oidLength,
                   const Crypt_ErrorSink *sink);

int AttrObj_GetSigningTime(uint32_t *seconds, CryptObject *obj, const Crypt_ErrorSink *sink);
int AttrObj_SetSigningTime(CryptObject *obj, uint32_t seconds, const Crypt_ErrorSink *sink);
// The text points into the object.
int AttrObj_GetChallengePassword(unsigned *tag, const unsigned char **text, size_t *length,
                                 CryptObject *obj, const Crypt_ErrorSink *sink);
int AttrObj_SetChallengePassword(CryptObject *obj, unsigned tag, const unsigned char *text,
                                 size_t length, const Crypt_ErrorSink *sink);
int AttrObj_PostalAddressCount(size_t *count, CryptObject *obj, const Crypt_ErrorSink *sink);
// The record belongs to the object.
int AttrObj_GetPostalAddress(const PostalAddress **address, CryptObject *obj, size_t index,
                             const Crypt_ErrorSink *sink);
int AttrObj_AddPostalAddress(CryptObject *obj, const PostalAddress *address,
                             const Crypt_ErrorSink *sink);
int AttrObj_RemovePostalAddress(CryptObject *obj, const Crypt_ErrorSink *sink);

// Encodes the list into a new buffer the caller owns.
int AttrList_Encode(BerItem *der, CryptObject *list);

#endif
