/*
 * Turns failure codes into texts and decides what a caller and its error sink get to see. A
 * failure from the algorithm layer is first mapped to a toolkit code; then it is either replaced
 * by a code that names the outer operation, passed on as it is, or reduced to a warning. Four
 * codes skip the sink and the replacement on each of these ways, because they say nothing about
 * the data being processed. The functions keep no state and expect a nonzero code.
 */
#include "crypto/crypterr.h"

// Indexed by code minus CRYPT_E_FIRST, so the order must follow the enum exactly: 267 - 256 = 11
// gives "Operation cancelled". A code added at the end needs its text here as well, since a short
// list would compile and leave a null at the end.
static const char *const kTexts[CRYPT_E_LAST - CRYPT_E_FIRST + 1] = {
    "Insufficient memory",
    "Invalid signature on certificate or CRL",
    "Invalid attributes object",
    "Invalid number of values for attribute type",
    "Requested attribute not in attributes object",
    "Invalid attribute value tag",
    "Unknown attribute type",
    "Invalid attribute value",
    "Invalid attribute value length",
    "Could not find the beginning of the privacy enhanced message",
    "Invalid format for BER encoding",
    "Operation cancelled",
    "A certificate chain could not be constructed",
    "Invalid certificate encoding",
    "Invalid certificate object",
    "Invalid co set",
    "Invalid CRL encoding",
    "Invalid CRL object",
    "Generic data error",
    "Fatal internal interface error",
    "Unsupported data encryption algorithm",
    "Unknown data encryption algorithm",
    "Invalid digest object",
    "Fatal I/O interface error in enhanced text stream",
    "End of stream",
    "Even exponent not permitted in public or private key",
    "Invalid exponent length in public or private key",
    "Cryptographic hardware error",
    "Syntax error in the encapsulated header of a privacy-enhanced message",
    "Index is out of range",
    "Invalid length for input data",
    "Fatal I/O interface error in input stream",
    "Fatal I/O interface error",
    "Invalid list object",
    "Invalid internal memory object",
    "Invalid signature on message",
    "Invalid me set",
    "Unsupported message digest algorithm",
    "Unknown message digest algorithm",
    "Invalid modulus length in public or private key",
    "Invalid name object",
    "Random object not seeded",
    "Certificate, private key or CRL was not found",
    "Recipient of incoming message not among potential recipients",
    "Unsupported operation was requested",
    "Invalid length for output data",
    "Fatal I/O interface error in output stream",
    "Data block exceeds 32,767 bytes",
    "Invalid parameter",
    "Invalid password for decrypting data",
    "Unsupported password-based encryption algorithm",
    "Unknown password-based encryption algorithm",
    "Fatal I/O interface error in PKCS input stream",
    "Fatal I/O interface error in PKCS output stream",
    "Fatal I/O interface error in PKCS stream",
    "Invalid private key format",
    "Invalid message process type",
    "Invalid encoding of protected data",
    "Invalid public key format",
    "Invalid random object",
    "Unsupported certificate or CRL signature algorithm",
    "Unknown certificate or CRL signature algorithm",
    "Invalid format for message text",
    "Fatal I/O interface error in text stream",
    "Argument expected to be a defined constant is invalid",
    "Invalid message version",
    "Invalid you set",
    "Invalid certificate validity",
};

const char *Crypt_ErrorText(int code)
{
    // Codes 255 and 324 give null, while 323 gives the last text, at index 67.
    if (code < CRYPT_E_FIRST || code > CRYPT_E_LAST) return nullptr;
    return kTexts[code - CRYPT_E_FIRST];
}

// The reporting functions below all ask this first, so a code added here stops being reported and
// replaced everywhere at once.
static bool IsPassThrough(int code)
{
    return code == CRYPT_E_MEMORY || code == CRYPT_E_CANCELLED || code == CRYPT_E_INTERFACE ||
           code == CRYPT_E_HARDWARE;
}

// For example, inner 266 with replacement 272 sends 266 to the sink and returns 272, so the sink
// learns the cause and the caller the operation that failed. Call it only after a failure: an
// inner code of 0 would also come back as the replacement.
int Crypt_ErrorWhile(const char *context, int inner, int replacement, const Crypt_ErrorSink *sink)
{
    if (IsPassThrough(inner)) return inner;
    if (sink && sink->callback && inner != replacement)
        sink->callback(context, CRYPT_SINK_ERROR, inner, sink->arg);
    return replacement;
}

int Crypt_ErrorWhileMapped(const char *context, int inner, int replacement,
                           const Crypt_ErrorSink *sink)
{
    // Mapping has to come first: ALG_E_MEMORY (518) becomes CRYPT_E_MEMORY and passes through,
    // whereas unmapped it would be replaced like a data error.
    return Crypt_ErrorWhile(context, Crypt_MapAlgError(inner), replacement, sink);
}

int Crypt_ReportWarning(const char *context, int code, const Crypt_ErrorSink *sink)
{
    if (IsPassThrough(code)) return code;
    // A missing sink or callback drops the message but not the result: processing still goes on
    // with 0.
    if (sink && sink->callback) sink->callback(context, CRYPT_SINK_WARNING, code, sink->arg);
    return 0;
}

int Crypt_ReportError(const char *context, int code, const Crypt_ErrorSink *sink)
{
    if (IsPassThrough(code)) return code;
    if (sink && sink->callback) sink->callback(context, CRYPT_SINK_ERROR, code, sink->arg);
    return code;
}

int Crypt_MapAlgError(int code)
{
    // Toolkit codes are left alone, so callers can hand over a result that may come from either
    // layer.
    if (code >= 256 && code <= 511) return code;
    switch (code) {
    case ALG_E_NOT_INIT:
    case ALG_E_NOT_SET:
    case ALG_E_ALG_OBJ:
    case ALG_E_WRONG_KIND:
    case ALG_E_KEY_OBJ:
    // This value has no name in the enum; it is treated like the unusable-object codes above it.
    case 532:
        return CRYPT_E_MEMORY_OBJ;
    case ALG_E_MEMORY: return CRYPT_E_MEMORY;
    case ALG_E_CANCELLED: return CRYPT_E_CANCELLED;
    case ALG_E_DATA: return CRYPT_E_DATA;
    case ALG_E_EVEN_EXPONENT: return CRYPT_E_EVEN_EXPONENT;
    case ALG_E_EXPONENT_LEN: return CRYPT_E_EXPONENT_LEN;
    case ALG_E_HARDWARE: return CRYPT_E_HARDWARE;
    case ALG_E_INPUT: return CRYPT_E_BER;
    case ALG_E_INPUT_LEN: return CRYPT_E_INPUT_LEN;
    case ALG_E_MODULUS_LEN: return CRYPT_E_MODULUS_LEN;
    case ALG_E_NOT_AVAILABLE: return CRYPT_E_UNSUPPORTED;
    case ALG_E_OUTPUT_SMALL: return CRYPT_E_OUTPUT_LEN;
    case ALG_E_TOO_LONG: return CRYPT_E_TOO_LONG;
    case ALG_E_RANDOM_NOT_INIT:
    case ALG_E_RANDOM_OBJ:
        return CRYPT_E_RANDOM_OBJ;
    case ALG_E_SIGNATURE: return CRYPT_E_MESSAGE_SIGNATURE;
    // Codes without a case of their own, such as ALG_E_KEY_LEN (528), become the generic data
    // error, and so would 0.
    default: return CRYPT_E_DATA;
    }
}
