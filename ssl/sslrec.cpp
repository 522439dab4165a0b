// SSL 2 records: framing, MAC and RC4 over the connection's fixed areas.
#include "ssl/sslrec.h"

#include "crypto/crypthost.h"
#include "ssl/sslcrypt.h"
#include "ssl/sslrand.h"

#include <string.h>

// Moves one connection's data as SSL 2 records, a step per call: a step checks ioResult from the
// previous transfer, changes the read or write bits of c->state and may start the next transfer.
// Reading takes a two-byte header, then the body, which is decrypted and checked against its MAC
// once encryptionOn is set and then waits in readArea to be copied out. Writing cuts the caller's
// block into records built in writeArea until the last one is confirmed. Each direction has its
// own sequence counter, which clear records advance too, so both peers agree on it when encryption
// starts.
enum { MAC = SSLCRYPT_MAC_LENGTH, PAD_RESERVE = 8 };

// Replaces the read bits and keeps the rest, so a read step leaves a write in progress alone. The
// value must lie inside the mask, because other bits would be ORed into the state.
static void SSL_SetReadState(SSL_Connection *c, uint32_t s)
{
    c->state = (c->state & ~(uint32_t)SSL_READ_MASK) | s;
}

static void SSL_SetWriteState(SSL_Connection *c, uint32_t s)
{
    c->state = (c->state & ~(uint32_t)SSL_WRITE_MASK) | s;
}

// The codes swap with the role: a fault while reading is SSL_E_READ for a client but SSL_E_WRITE
// otherwise.
int SSL_ReadFailCode(const SSL_Connection *c)
{
    return c->clientRole ? SSL_E_READ : SSL_E_WRITE;
}

int SSL_WriteFailCode(const SSL_Connection *c)
{
    return c->clientRole ? SSL_E_WRITE : SSL_E_READ;
}

// Adds one to a four-byte big-endian number, carrying leftwards only while a byte wraps to zero:
// 00 00 00 FF becomes 00 00 01 00. After FF FF FF FF it starts again at zero.
void SSL_NextSequence(unsigned char *counter)
{
    for (int i = 3; i >= 0; i--) {
        if (++counter[i] != 0) break;
    }
}

// Zero means a cipher that needs no padding. That covers kind 2, the one kind the install
// functions below accept.
int SSL_CipherBlockSize(int kind)
{
    return kind >= 3 && kind <= 7 ? 8 : 0;
}

// Drops whatever is still buffered, so it may run only once the previous record has been copied
// out.
int SSL_StartRecordRead(SSL_Connection *c)
{
    c->buffered = 0;
    c->readOffset = 0;
    SSL_SetReadState(c, SSL_READ_HEADER);
    SSL_CallReceive(c, c->header, 2);
    return 0;
}

static bool SSL_TwoByteHeader(const SSL_Connection *c)
{
    return (c->header[0] & 0x80) != 0;
}

// A two-byte header carries 15 bits of length, at most 32767; a three-byte one carries 14, at most
// 16383, because bit 0x40 is the escape flag. Bytes 81 02 give (1 << 8) | 2 = 258.
static uint32_t SSL_RecordLength(const SSL_Connection *c)
{
    if (SSL_TwoByteHeader(c)) return ((uint32_t)(c->header[0] & 0x7F) << 8) | c->header[1];
    return ((uint32_t)(c->header[0] & 0x3F) << 8) | c->header[1];
}

int SSL_ReadRecordHeader(SSL_Connection *c)
{
    if (c->ioResult == 0) {
        // The peer closed the connection.
        c->buffered = 0;
        c->readOffset = 0;
        c->endOfData = 1;
        SSL_SetReadState(c, SSL_READ_AVAILABLE);
        return 0;
    }
    // A result of -1 is reported as a state error; a count other than 2 is a read failure.
    if (c->ioResult == -1) return SSL_Fail(c, SSL_E_STATE);
    if (c->ioResult != 2) {
        SSL_Trace("SSL_InternalReadRecord(): couldn't read SSL Rec");
        SSL_SetError("Couldn't read SSL record");
        return SSL_Fail(c, SSL_ReadFailCode(c));
    }
    uint32_t length = SSL_RecordLength(c);
    if (SSL_TwoByteHeader(c)) {
        SSL_SetReadState(c, SSL_READ_BODY);
        if (length == 0) {
            // Nothing to receive: the body step runs at once.
            c->ioResult = 0;
            // With ioResult set to 0, the body step finds the count it expects for a two-byte
            // header of length 0.
            return SSL_ReadRecordBody(c);
        }
        SSL_CallReceive(c, c->readArea, (int)length);
    } else if (c->header[0] & 0x40) {
        // Security escape: read whole, then dropped unseen.
        SSL_SetReadState(c, SSL_READ_RESTART);
        // The extra byte is the third header byte, the padding count, which arrives together with
        // the body. SSL_READ_RESTART makes the next step ask for a new header, so these bytes are
        // never looked at.
        SSL_CallReceive(c, c->readArea, (int)length + 1);
    } else {
        SSL_SetReadState(c, SSL_READ_BODY);
        SSL_CallReceive(c, c->readArea, (int)length + 1);
    }
    return 0;
}

// Turns the received body into plain data at the start of readArea and returns its length. An
// encrypted body is laid out as MAC, data, padding, and the sequence number moves on only after
// the record has been accepted.
int SSL_ReadRecordBody(SSL_Connection *c)
{
    if (c->ioResult == -1) return SSL_Fail(c, SSL_E_STATE);
    bool three = !SSL_TwoByteHeader(c);
    uint32_t length = SSL_RecordLength(c);
    uint32_t padding = three ? c->readArea[0] : 0;
    SSL_Trace("SSL_InternalReadRecord(): read clear rec length %d,seqLSB=%d", (int)length,
              (int)c->readSequence[3]);
    uint32_t expected = three ? length + 1 : length;
    if (c->ioResult < 0 || (uint32_t)c->ioResult != expected) {
        SSL_SetError("Couldn't read SSL record body");
        return SSL_Fail(c, SSL_ReadFailCode(c));
    }
    // Drops the padding count, so that both header forms continue with the same layout.
    if (three) memmove(c->readArea, c->readArea + 1, length);
    if (!c->encryptionOn) {
        c->buffered = length;
        c->readOffset = 0;
        SSL_NextSequence(c->readSequence);
        SSL_SetReadState(c, SSL_READ_AVAILABLE);
        return (int)length;
    }
    SSL_Trace("SSL_InternalReadRecord(): read Encyp Rec len: %d,seqLSB=%d", (int)length,
              (int)c->readSequence[3]);
    // Too short for its MAC and padding: refused before any length is
    // computed from it.
    if (length < MAC + padding) {
        SSL_SetError("Received an SSL record too short for its MAC and padding");
        return SSL_Fail(c, SSL_ReadFailCode(c));
    }
    size_t outLength = 0;
    unsigned char *plain = SSLCrypt_DecryptUpdate(c->readCipher, c->readArea, length, &outLength);
    if (!plain || outLength != length) {
        SSL_SetError("An I/O error has occured.  Please try again later.");
        return SSL_Fail(c, SSL_ReadFailCode(c));
    }
    memcpy(c->readArea, plain, length);
    // The length check above keeps this unsigned subtraction from wrapping round to a huge count.
    uint32_t data = length - MAC - padding;
    // The MAC covers the data, the padding and the sequence number, so it has to be computed
    // before SSL_NextSequence runs.
    unsigned char *mac = SSLCrypt_RecordMac(c->readKey, c->readKeyLength, c->readArea + MAC, data,
                                            c->readArea + MAC + data, padding, c->readSequence, 4,
                                            c->cipherSpec);
    bool good = mac && CryptHost_MemCompare(mac, c->readArea, MAC) == 0;
    SSLCrypt_FreeMac(mac);
    if (!good) {
        SSL_SetError("An I/O error has occured.  Please try again later.");
        return SSL_Fail(c, SSL_ReadFailCode(c));
    }
    memmove(c->readArea, c->readArea + MAC, data);
    c->buffered = data;
    c->readOffset = 0;
    SSL_NextSequence(c->readSequence);
    SSL_SetReadState(c, SSL_READ_AVAILABLE);
    return (int)data;
}

// SSL_READ_AVAILABLE does nothing: the record stays until a caller has taken it.
int SSL_InternalReadRecord(SSL_Connection *c)
{
    switch (c->state & SSL_READ_MASK) {
    case SSL_READ_IDLE:
    case SSL_READ_RESTART:
        return SSL_StartRecordRead(c);
    case SSL_READ_HEADER:
        return SSL_ReadRecordHeader(c);
    case SSL_READ_BODY:
        return SSL_ReadRecordBody(c);
    case SSL_READ_AVAILABLE:
        return 0;
    default:
        return SSL_E_STATE;
    }
}

// Copies a whole record without a size check, so the buffer must hold the longest body, 32767
// bytes; SSL_HANDSHAKE_BUFFER is one more. A result of 0 can mean a step still under way, an empty
// record or the end of the data.
int SSL_ReadHandshakeRecord(SSL_Connection *c, unsigned char *buffer)
{
    if ((c->state & SSL_READ_MASK) == SSL_READ_IDLE && c->buffered > 0) {
        uint32_t n = c->buffered;
        memcpy(buffer, c->readArea + c->readOffset, n);
        c->buffered = 0;
        c->readOffset = 0;
        SSL_SetReadState(c, SSL_READ_AVAILABLE);
        return (int)n;
    }
    int rc = SSL_InternalReadRecord(c);
    if (rc < 0) {
        // The default case of SSL_InternalReadRecord returns its code without calling SSL_Fail, so
        // it is recorded here.
        SSL_Fail(c, rc);
        return rc;
    }
    if ((c->state & SSL_READ_MASK) != SSL_READ_AVAILABLE) return 0;
    uint32_t n = c->buffered;
    memcpy(buffer, c->readArea + c->readOffset, n);
    c->buffered = 0;
    c->readOffset = 0;
    return (int)n;
}

// Gives out part of a record if the buffer is smaller: with 100 bytes buffered and room for 60, it
// copies 60, and the next call finds 40 at offset 60.
static int SSL_HandOut(SSL_Connection *c, unsigned char *buffer, int length)
{
    uint32_t n = c->buffered < (uint32_t)length ? c->buffered : (uint32_t)length;
    memcpy(buffer, c->readArea + c->readOffset, n);
    c->readOffset += n;
    c->buffered -= n;
    SSL_SetReadState(c, SSL_READ_AVAILABLE);
    return (int)n;
}

int _SSL_Recv_Async(SSL_Connection *c, unsigned char *buffer, int length)
{
    if (!c || !buffer || length <= 0) return 0;
    if ((c->state & SSL_READ_MASK) == SSL_READ_IDLE && c->buffered > 0)
        return SSL_HandOut(c, buffer, length);
    int rc = SSL_InternalReadRecord(c);
    if (rc < 0) {
        SSL_Fail(c, rc);
        return 0;
    }
    if ((c->state & SSL_READ_MASK) != SSL_READ_AVAILABLE) return 0;
    // A record that earlier calls have emptied also arrives here, and this is how the next one
    // gets started. At the end of the data SSL_HandOut returns 0 instead.
    if (c->buffered == 0 && !c->endOfData) {
        // A record without data bytes is not the end of the data: read on.
        SSL_StartRecordRead(c);
        return 0;
    }
    return SSL_HandOut(c, buffer, length);
}

// Builds and sends one record. Only the first call, in SSL_WRITE_IDLE, takes data and length;
// later calls confirm the previous record and go on from nextData, so the caller's block must stay
// in place until the last record is built. A length of zero still sends one empty record.
int SSL_WriteRecord(SSL_Connection *c, const unsigned char *data, int length)
{
    if ((c->state & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        c->nextData = data;
        c->dataLeft = length > 0 ? (uint32_t)length : 0;
        c->recordBytes = 0;
        c->recordDataBytes = 0;
        c->totalSent = 0;
    } else {
        if (c->ioResult == -1) return SSL_Fail(c, SSL_E_STATE);
        if (c->ioResult < 0 || (uint32_t)c->ioResult != c->recordBytes) {
            SSL_SetError("Couldn't write SSL record");
            return SSL_Fail(c, SSL_WriteFailCode(c));
        }
        c->totalSent += c->recordDataBytes;
    }
    unsigned char *record;
    uint32_t size, n;
    if (!c->encryptionOn) {
        // A clear block of 40000 bytes goes out as 32765 and then 7235 data bytes, each with two
        // header bytes on top.
        n = c->dataLeft < SSL_CLEAR_RECORD_DATA ? c->dataLeft : (uint32_t)SSL_CLEAR_RECORD_DATA;
        c->writeArea[0] = (unsigned char)(0x80 | ((n >> 8) & 0x7F));
        c->writeArea[1] = (unsigned char)(n & 0xFF);
        if (n) memcpy(c->writeArea + 2, c->nextData, n);
        record = c->writeArea;
        size = n + 2;
    } else {
        // This limit leaves 27 bytes for MAC and padding below the 14-bit maximum of 16383.
        n = c->dataLeft < SSL_SECURE_RECORD_DATA ? c->dataLeft : (uint32_t)SSL_SECURE_RECORD_DATA;
        uint32_t block = (uint32_t)SSL_CipherBlockSize(c->cipherKind);
        uint32_t padding = 0;
        const unsigned char *pad = nullptr;
        if (block) {
            // Gives 1 to 8 bytes for a block of 8: when MAC + n is already a multiple of 8, a full
            // 8 are added, which is what PAD_RESERVE has room for.
            padding = (block - ((MAC + n) % block)) % 256;
            pad = SSL_RandomBytes((int)padding);
            if (!pad) {
                SSL_SetError("Couldn't generate random sequence for pad data");
                return SSL_Fail(c, SSL_E_STATE);
            }
        }
        unsigned char padCopy[PAD_RESERVE];
        if (padding) memcpy(padCopy, pad, padding);
        unsigned char *mac = SSLCrypt_RecordMac(c->writeKey, c->writeKeyLength, c->nextData, n,
                                                padCopy, padding, c->writeSequence, 4,
                                                c->cipherSpec);
        if (!mac) {
            SSL_SetError("Couldn't write SSL record");
            return SSL_Fail(c, SSL_WriteFailCode(c));
        }
        // The order must match the record layout, because the three parts pass through one running
        // cipher stream that the peer decrypts in one piece.
        const unsigned char *parts[3] = {mac, c->nextData, padCopy};
        uint32_t lengths[3] = {MAC, n, padding};
        uint32_t body = 0;
        bool ok = true;
        for (int i = 0; i < 3 && ok; i++) {
            if (!lengths[i]) continue;
            size_t out = 0;
            unsigned char *enc = SSLCrypt_EncryptUpdate(c->writeCipher, parts[i], lengths[i], &out);
            if (!enc || out != lengths[i]) {
                ok = false;
                break;
            }
            memcpy(c->writeArea + 3 + body, enc, out);
            body += (uint32_t)out;
        }
        SSLCrypt_FreeMac(mac);
        CryptHost_MemFill(padCopy, 0, sizeof padCopy);
        if (!ok) {
            SSL_SetError("Couldn't write SSL record");
            return SSL_Fail(c, SSL_WriteFailCode(c));
        }
        if (padding) {
            c->writeArea[0] = (unsigned char)((body >> 8) & 0x3F);
            c->writeArea[1] = (unsigned char)(body & 0xFF);
            c->writeArea[2] = (unsigned char)padding;
            record = c->writeArea;
            size = body + 3;
        } else {
            // The body was written at offset 3 before the header was chosen. A two-byte header
            // therefore starts at offset 1, and the body need not move.
            c->writeArea[1] = (unsigned char)(0x80 | ((body >> 8) & 0x7F));
            c->writeArea[2] = (unsigned char)(body & 0xFF);
            record = c->writeArea + 1;
            size = body + 2;
        }
    }
    c->recordDataBytes = n;
    c->dataLeft -= n;
    c->nextData += n;
    // recordBytes counts what goes over the wire and is compared with ioResult; recordDataBytes
    // counts only the caller's bytes and feeds totalSent.
    c->recordBytes = size;
    SSL_SetWriteState(c, c->dataLeft ? SSL_WRITE_MORE : SSL_WRITE_LAST);
    SSL_NextSequence(c->writeSequence);
    SSL_CallSend(c, record, (int)size);
    return 0;
}

// Confirms the last record and returns the data bytes of the whole block, without headers, MAC or
// padding.
int SSL_WriteComplete(SSL_Connection *c)
{
    if (c->ioResult < 0) return SSL_Fail(c, SSL_E_STATE);
    if ((uint32_t)c->ioResult != c->recordBytes) {
        SSL_SetError("Couldn't write SSL record");
        return SSL_Fail(c, SSL_WriteFailCode(c));
    }
    c->totalSent += c->recordDataBytes;
    SSL_SetWriteState(c, SSL_WRITE_COMPLETE);
    return (int)c->totalSent;
}

// Returns 0 while records are under way, the total once the last is confirmed, and 0 again if
// called after that.
int SSL_WriteStep(SSL_Connection *c, const unsigned char *data, int length)
{
    switch (c->state & SSL_WRITE_MASK) {
    case SSL_WRITE_IDLE:
    case SSL_WRITE_MORE:
        return SSL_WriteRecord(c, data, length);
    case SSL_WRITE_LAST:
        return SSL_WriteComplete(c);
    case SSL_WRITE_COMPLETE:
        return 0;
    default:
        return SSL_E_STATE;
    }
}

int SSL_WriteHandshakeRecord(SSL_Connection *c, const unsigned char *message, int length)
{
    return SSL_WriteStep(c, message, length);
}

// The key must be in place first; its length is kept in bytes and passed on in bits.
int SSL_InstallReadCipher(SSL_Connection *c)
{
    if (c->cipherKind != 2) return SSL_E_CIPHER;
    c->readCipher = SSLCrypt_NewDecryptContext(c->readKey, (size_t)c->readKeyLength * 8);
    return c->readCipher ? 0 : SSL_E_CIPHER;
}

int SSL_InstallWriteCipher(SSL_Connection *c)
{
    if (c->cipherKind != 2) return SSL_E_CIPHER;
    c->writeCipher = SSLCrypt_NewEncryptContext(c->writeKey, (size_t)c->writeKeyLength * 8);
    return c->writeCipher ? 0 : SSL_E_CIPHER;
}
