// Logging in: the user's full name chosen by common name, and the private
// key kept for it in the store, opened with the password, become the
// tool's own identity.
#include "crypto/certdb.h"
#include "crypto/crypthost.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/pemtool.h"

#include <string.h>

// The sink and its callback are both optional; without them the code is still returned to the
// caller.
static void Report(const char *context, int code, const Crypt_ErrorSink *sink)
{
    if (sink && sink->callback) sink->callback(context, CRYPT_SINK_ERROR, code, sink->arg);
}

int PemTool_Login(int verbose, CryptObject *meSet, const CryptHost_CertDbMethods *db,
                  const Crypt_ErrorSink *sink, PemToolInput *input)
{
    size_t count = 0;
    int rc = MeSet_Count(&count, meSet);
    if (rc) {
        Report("reading me set", rc, sink);
        return rc;
    }
    if (count) {
        if (verbose) PemTool_Print("User has already been logged in.", 0, 0, input);
        return 0;
    }
    CryptObject *name = nullptr;
    rc = PemTool_SelectName(db, "  Enter your common name (blank to ignore): ", 0, &name, sink,
                            input);
    if (rc) return rc;
    char password[PEMTOOL_PASSWORD_ANSWER];
    PemTool_AskSecret(password, sizeof password, "  Enter password for selecting private key: ",
                      input);
    // A blank password ends the login as cancelled, without a report. It still passes through the
    // clean-up below, because name already exists by then.
    if (!password[0]) {
        rc = CRYPT_E_CANCELLED;
    } else {
        // The password goes in without its terminator. On success the set's count is no longer 0,
        // so later calls return early and ask nothing.
        rc = MeSet_AddKeyPair(nullptr, meSet, name, (const unsigned char *)password,
                              strlen(password), db, sink, nullptr);
        if (rc) Report("adding new user", rc, sink);
    }
    // Must come after MeSet_AddKeyPair, which reads the password from this buffer.
    CryptHost_MemFill(password, 0, sizeof password);
    NameObj_Destroy(&name);
    return rc;
}
