// Certificates and CRLs carried in messages: "pem" files read as
// privacy-enhanced messages, "pkc" files as PKCS #7 messages. What they
// carry reaches the database through its methods while they are read.
#include "ssl/cert.h"

#include "crypto/cryptstream.h"
#include "crypto/pemmsg.h"
#include "crypto/pkcs7.h"
#include "crypto/youset.h"

int Cert_ReadMessageFile(int kind, FILE *file, int crl)
{
    int failure = crl ? 27 : 23;
    if (!file) return failure;
    CryptObject *set = nullptr;
    if (Cert_MakeRootYouSet(&set) != 0 || !set) return 1;
    CryptStream in;
    int rc;
    if (kind == CERT_FILE_PEM) {
        CryptHost_NewFileStream(&in, CRYPT_FILE_TEXT);
        in.context = file;
        int messageKind = 0;
        rc = PemTool_ReadMessage(nullptr, nullptr, set, nullptr, &messageKind, nullptr, nullptr, &in,
                                 nullptr, Cert_DbMethods(), Cert_Sink(), nullptr);
    } else {
        CryptHost_NewFileStream(&in, CRYPT_FILE_BINARY);
        in.context = file;
        uint32_t flags = 0;
        rc = PemMsg_ReadPkcs(nullptr, nullptr, set, nullptr, nullptr, &flags, nullptr, nullptr,
                             nullptr, nullptr, &in, nullptr, nullptr, Cert_DbMethods(), Cert_Sink(),
                             nullptr);
    }
    YouSet_Destroy(&set);
    return rc ? failure : 0;
}
