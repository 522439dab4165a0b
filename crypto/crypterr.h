// Error codes of the certificate toolkit, their texts, the caller's error
// sink and the mapping of algorithm-layer codes to toolkit codes.
#ifndef CORVEX_CRYPTO_CRYPTERR_H
#define CORVEX_CRYPTO_CRYPTERR_H

// Codes of the toolkit's outer operations (0 is success).
enum {
    CRYPT_E_MEMORY = 256,
    CRYPT_E_CERT_SIGNATURE = 257,
    CRYPT_E_ATTRIBUTES_OBJ = 258,
    CRYPT_E_ATTR_VALUE_COUNT = 259,
    CRYPT_E_ATTR_NOT_FOUND = 260,
    CRYPT_E_ATTR_VALUE_TAG = 261,
    CRYPT_E_ATTR_TYPE = 262,
    CRYPT_E_ATTR_VALUE = 263,
    CRYPT_E_ATTR_VALUE_LEN = 264,
    CRYPT_E_PEM_BEGIN = 265,
    CRYPT_E_BER = 266,
    CRYPT_E_CANCELLED = 267,
    CRYPT_E_NO_CHAIN = 268,
    CRYPT_E_CERT_ENCODING = 269,
    CRYPT_E_CERT_OBJ = 270,
    CRYPT_E_CO_SET = 271,
    CRYPT_E_CRL_ENCODING = 272,
    CRYPT_E_CRL_OBJ = 273,
    CRYPT_E_DATA = 274,
    CRYPT_E_INTERFACE = 275,
    CRYPT_E_DEK_UNSUPPORTED = 276,
    CRYPT_E_DEK_UNKNOWN = 277,
    CRYPT_E_DIGEST_OBJ = 278,
    CRYPT_E_ENHANCED_IO = 279,
    CRYPT_E_END_OF_STREAM = 280,
    CRYPT_E_EVEN_EXPONENT = 281,
    CRYPT_E_EXPONENT_LEN = 282,
    CRYPT_E_HARDWARE = 283,
    CRYPT_E_PEM_HEADER = 284,
    CRYPT_E_INDEX = 285,
    CRYPT_E_INPUT_LEN = 286,
    CRYPT_E_INPUT_IO = 287,
    CRYPT_E_IO = 288,
    CRYPT_E_LIST_OBJ = 289,
    CRYPT_E_MEMORY_OBJ = 290,
    CRYPT_E_MESSAGE_SIGNATURE = 291,
    CRYPT_E_ME_SET = 292,
    CRYPT_E_MD_UNSUPPORTED = 293,
    CRYPT_E_MD_UNKNOWN = 294,
    CRYPT_E_MODULUS_LEN = 295,
    CRYPT_E_NAME_OBJ = 296,
    CRYPT_E_RANDOM_UNSEEDED = 297,
    CRYPT_E_NOT_FOUND = 298,
    CRYPT_E_NOT_RECIPIENT = 299,
    CRYPT_E_UNSUPPORTED = 300,
    CRYPT_E_OUTPUT_LEN = 301,
    CRYPT_E_OUTPUT_IO = 302,
    CRYPT_E_TOO_LONG = 303,
    CRYPT_E_PARAMETER = 304,
    CRYPT_E_PASSWORD = 305,
    CRYPT_E_PBE_UNSUPPORTED = 306,
    CRYPT_E_PBE_UNKNOWN = 307,
    CRYPT_E_PKCS_INPUT_IO = 308,
    CRYPT_E_PKCS_OUTPUT_IO = 309,
    CRYPT_E_PKCS_IO = 310,
    CRYPT_E_PRIVATE_KEY = 311,
    CRYPT_E_PROCESS_TYPE = 312,
    CRYPT_E_PROTECTED = 313,
    CRYPT_E_PUBLIC_KEY = 314,
    CRYPT_E_RANDOM_OBJ = 315,
    CRYPT_E_SIG_UNSUPPORTED = 316,
    CRYPT_E_SIG_UNKNOWN = 317,
    CRYPT_E_MESSAGE_TEXT = 318,
    CRYPT_E_TEXT_IO = 319,
    CRYPT_E_CONSTANT = 320,
    CRYPT_E_MESSAGE_VERSION = 321,
    CRYPT_E_YOU_SET = 322,
    CRYPT_E_VALIDITY = 323,
};

enum {
    CRYPT_E_FIRST = CRYPT_E_MEMORY,
    CRYPT_E_LAST = CRYPT_E_VALIDITY,
};

// Algorithm-layer codes, returned by the algorithm and key objects and by
// the BER engine.
enum {
    ALG_E_INFO_SET = 512,
    ALG_E_PARAMS = 513,
    ALG_E_NOT_INIT = 514,
    ALG_E_NOT_SET = 515,
    ALG_E_ALG_OBJ = 516,
    ALG_E_WRONG_KIND = 517,
    ALG_E_MEMORY = 518,
    ALG_E_CANCELLED = 519,
    ALG_E_DATA = 520,
    ALG_E_EVEN_EXPONENT = 521,
    ALG_E_EXPONENT_LEN = 522,
    ALG_E_HARDWARE = 523,
    ALG_E_INPUT = 524,
    ALG_E_INPUT_LEN = 525,
    ALG_E_KEY_SET = 526,
    ALG_E_KEY_TOO_BIG = 527,
    ALG_E_KEY_LEN = 528,
    ALG_E_KEY_NOT_SET = 529,
    ALG_E_KEY_OBJ = 530,
    ALG_E_KEY_INFO_TYPE = 531,
    ALG_E_MODULUS_LEN = 533,
    ALG_E_METHOD_NOT_INIT = 534,
    ALG_E_NOT_AVAILABLE = 535,
    ALG_E_OUTPUT_SMALL = 536,
    ALG_E_TOO_LONG = 537,
    ALG_E_RANDOM_NOT_INIT = 538,
    ALG_E_RANDOM_OBJ = 539,
    ALG_E_SIGNATURE = 540,
    ALG_E_INFO_FORM = 541,
    ALG_E_KEY_FORM = 542,
    ALG_E_NO_METHOD = 545,
};

// Sink kinds.
enum { CRYPT_SINK_ERROR = 0, CRYPT_SINK_WARNING = 1 };

// Where deep failures are reported, once each, with a context phrase.
// Operations taking a sink accept null.
struct Crypt_ErrorSink {
    void (*callback)(const char *context, int kind, int code, void *arg);
    void *arg;
};

// The text of a toolkit code, or null outside 256 to 323.
const char *Crypt_ErrorText(int code);

// Memory, cancel, interface and hardware failures pass unchanged and are
// never blamed on the data; anything else becomes the replacement code,
// reported to the sink unless it already is that code.
int Crypt_ErrorWhile(const char *context, int inner, int replacement, const Crypt_ErrorSink *sink);
int Crypt_ErrorWhileMapped(const char *context, int inner, int replacement,
                           const Crypt_ErrorSink *sink);
// Reports a warning and gives 0 so processing goes on; the four special
// codes are returned instead.
int Crypt_ReportWarning(const char *context, int code, const Crypt_ErrorSink *sink);
// Reports the code as an error and gives it: for a cause known better than
// the inner code's mapping says (the four special codes pass unreported).
int Crypt_ReportError(const char *context, int code, const Crypt_ErrorSink *sink);
// Algorithm-layer code (nonzero) to toolkit code.
int Crypt_MapAlgError(int code);

#endif
