// HTTPS end to end: the SSL client started as the program starts it, the
// HTTP client's loads over it against SSL 2 servers on loopback (started by
// tests/net/https_test.sh, one per certificate):
//   HTTPS_GOOD_PORT      CN=localhost under the fixture root
//   HTTPS_MISMATCH_PORT  CN=otherhost
//   HTTPS_EXPIRED_PORT   expired, CN=localhost
//   HTTPS_LEAF_PORT      CN=localhost under an intermediate CA
//   HTTPS_RESUME_PORT    CN=localhost, for resumption alone
//   HTTPS_STALL_PORT     CN=localhost, never answers its first client
//   HTTPS_CIPHER_PORT    CN=localhost, offers only RC4 128 (01 00 80)
//   HTTPS_KEPT_PORT      CN=localhost, keeps its connections open
//   HTTPS_BADMAC_PORT    CN=localhost, a long page whose last record's MAC is
//                        wrong
//   HTTPS_UNREADABLE_PORT sends the start of a certificate only
//   HTTPS_DIR            the run's folder (Windows path), with NAME.log
//   HTTPS_FIXTURES       the certificates (Windows path)
#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "../core/net_test_util.h"
#include "../ui/program_util.h"
#include "core/proto.h"
#include "core/task.h"
#include "document/doc.h"
#include "load_util.h"
#include "resources/dlgids.h"
#include "ssl/cert.h"
#include "ssl/ssl.h"
#include "ui/bhbar.h"
#include "ui/errwin.h"
#include "ui/nav.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::PumpUntil;
using nettest::Env;
using nettest::Pending;

std::string Url(const char *portVariable)
{
    return "https://localhost:" + Env(portVariable) + "/";
}

std::string ServerLog(const char *name)
{
    return loadtest::ReadAll(Env("HTTPS_DIR") + "\\" + name + ".log");
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

bool LogHas(const char *name, const char *line, DWORD timeoutMs = 10000)
{
    return PumpUntil([&] { return ServerLog(name).find(line) != std::string::npos; }, timeoutMs);
}

// Handshakes a server's log shows, fresh or resumed.
size_t Handshakes(const char *name)
{
    std::string log = ServerLog(name);
    return Count(log, "fresh") + Count(log, "resumed");
}

// Loads the URL into the window as a page, as the URL bar does, until the
// window has no task left.
bool Show(WindowRecord *w, const std::string &url)
{
    if (Nav_LoadURL(w, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr) < 0) return false;
    return PumpUntil([w] { return !Task_WindowHasTasks(w) && !w->loading; }, 30000);
}

// What was reported for the window: the Errors window's text, else the
// pending text.
std::string Reported(WindowRecord *w)
{
    std::string text = Pending();
    if (w->errorsWindow) {
        char shown[8192] = "";
        GetDlgItemTextA(w->errorsWindow, IDC_ERRORS_TEXT, shown, (int)sizeof shown);
        text += shown;
    }
    return text;
}

// The pixels of the status bar's security field as they are on screen.
std::vector<COLORREF> SecurityField(WindowRecord *w)
{
    std::vector<COLORREF> pixels;
    const RECT &r = w->statusFields[BHBAR_FIELD_SECURITY].inner;
    HDC dc = GetDC(w->statusBar);
    for (LONG y = r.top; y < r.bottom; y++)
        for (LONG x = r.left; x < r.right; x++) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(w->statusBar, dc);
    return pixels;
}

class Https : public ::testing::Test {
protected:
    WindowRecord *win = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartNetworkedProgram());
        // The CRL of the root and the intermediate come from the
        // environment, as a user would set them.
        std::string fx = Env("HTTPS_FIXTURES");
        std::string crls = fx + "\\rootcrl.der+" + fx + "\\intercrl.der";
        SetEnvironmentVariableA("SSL_CRL_FILES", crls.c_str());
        _putenv_s("SSL_CRL_FILES", crls.c_str());
        ASSERT_EQ(1, SSL_Startup());
        ASSERT_EQ(1, SSL_IsInitialized());
        Proto_FreeAll(); // the registry offers "https" once SSL runs
    }
    static void TearDownTestSuite() { SSL_Shutdown(); }
    void SetUp() override
    {
        ASSERT_FALSE(Env("HTTPS_GOOD_PORT").empty()) << "run through tests/net/https_test.sh";
        ErrWin_FreePending();
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
    }
    void TearDown() override
    {
        testpump::CloseAllWindows();
    }
};

} // namespace

TEST_F(Https, APageLoadsOverSsl)
{
    loadtest::Load load(Url("HTTPS_GOOD_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_EQ(29999, load.result) << Pending();
    EXPECT_EQ("<title>Secure</title><p>Sent over SSL.\n", load.sink.data);
    EXPECT_EQ(1, load.req->secure);
    EXPECT_EQ("", Pending());
    EXPECT_NE(std::string::npos, ServerLog("good").find("request GET / HTTP/1.0"));
}

TEST_F(Https, ACertificateForAnotherHostIsRefusedWithItsDescription)
{
    loadtest::Load load(Url("HTTPS_MISMATCH_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_NE(29999, load.result);
    std::string text = Pending();
    EXPECT_NE(std::string::npos, text.find("Bad Certificate from server. Couldn't Authenticate."))
        << text;
    EXPECT_NE(std::string::npos, text.find("Certificate Information Follows:")) << text;
    EXPECT_NE(std::string::npos, text.find("CN = otherhost")) << text;
    // An X.509 v1 certificate, numbered as people number versions.
    EXPECT_NE(std::string::npos, text.find("Certificate version:     1\r\n")) << text;
    // The server was told why: ERROR 00 04, bad certificate.
    EXPECT_TRUE(PumpUntil([] { return ServerLog("mismatch").find("error 0004") != std::string::npos; },
                          10000))
        << ServerLog("mismatch");
    EXPECT_EQ(std::string::npos, ServerLog("mismatch").find("request"));
}

TEST_F(Https, AnExpiredCertificateIsRefused)
{
    loadtest::Load load(Url("HTTPS_EXPIRED_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_NE(29999, load.result);
    std::string text = Pending();
    EXPECT_NE(std::string::npos,
              text.find("Bad Certificate from server. Couldn't Authenticate.Certificate has expired"))
        << text;
}

TEST_F(Https, ACertificateThatCannotBeReadIsRefusedAsSuch)
{
    loadtest::Load load(Url("HTTPS_UNREADABLE_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_NE(29999, load.result);
    std::string text = Pending();
    EXPECT_NE(std::string::npos, text.find("Bad Certificate from server. Couldn't Authenticate."
                                           "Server sent a certificate that cannot be read"))
        << text;
    EXPECT_TRUE(LogHas("unreadable", "error 0004")) << ServerLog("unreadable");
}

TEST_F(Https, CaFilesFromTheEnvironmentChangeTheCheck)
{
    // The intermediate is not known yet: no chain to a trusted root.
    {
        loadtest::Load load(Url("HTTPS_LEAF_PORT"));
        ASSERT_TRUE(load.Run(win));
        EXPECT_NE(29999, load.result);
        EXPECT_NE(std::string::npos,
                  Pending().find("Bad Certificate from server. Couldn't Authenticate."
                                 "Certificate is from an issuer that is not trusted"))
            << Pending();
    }
    ErrWin_FreePending();
    // With SSL_CA_DIR naming a folder that holds it (no trailing
    // separator), the configuration read afresh lets the same server in.
    std::string dir = Env("HTTPS_FIXTURES") + "\\cadir";
    _putenv_s("SSL_CA_DIR", dir.c_str());
    Cert_CleanUp();
    Cert_Configure(nullptr, nullptr, nullptr, nullptr, nullptr);
    loadtest::Load load(Url("HTTPS_LEAF_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_EQ(29999, load.result) << Pending();
    EXPECT_EQ("<title>Secure</title><p>Sent over SSL.\n", load.sink.data);
    _putenv_s("SSL_CA_DIR", "");
}

TEST_F(Https, ASecondLoadResumesTheSession)
{
    for (int i = 0; i < 2; i++) {
        loadtest::Load load(Url("HTTPS_RESUME_PORT"));
        ASSERT_TRUE(load.Run(win));
        EXPECT_EQ(29999, load.result) << i << Pending();
        EXPECT_EQ("<title>Secure</title><p>Sent over SSL.\n", load.sink.data) << i;
        EXPECT_EQ(1, load.req->secure);
    }
    ASSERT_TRUE(LogHas("resume", "resumed")) << ServerLog("resume");
    // One CLIENT-MASTER-KEY: the first handshake's; the second skipped it.
    std::string log = ServerLog("resume");
    EXPECT_EQ(1u, Count(log, "fresh")) << log;
    EXPECT_EQ(1u, Count(log, "master key")) << log;
    EXPECT_EQ(2u, Count(log, "request GET / HTTP/1.0")) << log;
}

TEST_F(Https, StopDuringTheHandshakeAbortsCleanly)
{
    // The load as the navigation layer starts it, without waiting for it.
    loadtest::Load stalled(Url("HTTPS_STALL_PORT"));
    ASSERT_TRUE(stalled.Start(win));
    uint32_t id = stalled.taskId;
    // CLIENT-HELLO is out and the handshake waits for SERVER-HELLO.
    ASSERT_TRUE(LogHas("stall", "stalled")) << ServerLog("stall");
    ASSERT_TRUE(Task_Exists(id));

    // Stop: the window's tasks are killed.
    Task_KillWindowTasks(win);
    EXPECT_FALSE(Task_Exists(id));
    EXPECT_NE(29999, stalled.result);
    EXPECT_EQ(nullptr, stalled.req->ssl);
    // The socket was closed: the server sees its client go.
    EXPECT_TRUE(LogHas("stall", "client left")) << ServerLog("stall");
    PumpUntil([] { return false; }, 200); // stray socket events meet no wait

    // The next load works on a connection of its own.
    loadtest::Load next(Url("HTTPS_STALL_PORT"));
    ASSERT_TRUE(next.Run(win));
    EXPECT_EQ(29999, next.result) << Pending();
    EXPECT_EQ("<title>Secure</title><p>Sent over SSL.\n", next.sink.data);
    std::string log = ServerLog("stall");
    EXPECT_NE(std::string::npos, log.find("client left\nfresh")) << log;
    EXPECT_EQ(1u, Count(log, "request GET / HTTP/1.0")) << log;
}

TEST_F(Https, AServerOfferingAnotherCipherIsToldAndRefused)
{
    loadtest::Load load(Url("HTTPS_CIPHER_PORT"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_NE(29999, load.result);
    EXPECT_NE(std::string::npos, Pending().find("Couldn't agree on a cipher with server")) << Pending();
    // ERROR 00 01, no cipher, in place of CLIENT-MASTER-KEY.
    EXPECT_TRUE(LogHas("cipher", "error 0001")) << ServerLog("cipher");
    EXPECT_EQ(std::string::npos, ServerLog("cipher").find("request"));
}

TEST_F(Https, PagesInARowFromAKeepAliveServerThenTheServerByItsAddress)
{
    const std::string port = Env("HTTPS_KEPT_PORT");
    for (int i = 1; i <= 3; i++) {
        std::string url = Url("HTTPS_KEPT_PORT") + std::to_string(i);
        ASSERT_TRUE(Show(win, url)) << i;
        EXPECT_EQ("", Pending()) << i;
        ASSERT_TRUE(win->currentDoc != nullptr) << i;
        EXPECT_STREQ(url.c_str(), win->currentDoc->url);
        EXPECT_NE(std::string::npos, loadtest::DocText(win->currentDoc).find("Sent over SSL.")) << i;
        EXPECT_EQ(1, win->currentDoc->secure) << i;
        // The session went with the connection: the window's request, used
        // again by the next page, points at none.
        EXPECT_EQ(nullptr, win->docRequest->ssl) << i;
        EXPECT_NE(std::string::npos, ServerLog("kept").find("request GET /" + std::to_string(i)))
            << ServerLog("kept");
    }
    // The same server by its address: a handshake of its own, where the
    // certificate for "localhost" does not name it.
    size_t before = Handshakes("kept");
    ASSERT_TRUE(Show(win, "https://127.0.0.1:" + port + "/4"));
    std::string text = Pending();
    EXPECT_NE(std::string::npos, text.find("Bad Certificate from server. Couldn't Authenticate."
                                           "Certificate does not name the server"))
        << text;
    EXPECT_TRUE(LogHas("kept", "error 0004")) << ServerLog("kept");
    EXPECT_EQ(before + 1, Handshakes("kept")) << ServerLog("kept");
    EXPECT_EQ(std::string::npos, ServerLog("kept").find("request GET /4"));
    EXPECT_EQ(nullptr, win->docRequest->ssl);
}

TEST_F(Https, AKeptConnectionServesOnlyTheNameItWasCheckedFor)
{
    const std::string port = Env("HTTPS_KEPT_PORT");
    loadtest::Load first("https://localhost:" + port + "/a");
    ASSERT_TRUE(first.Run(win));
    EXPECT_EQ(29999, first.result) << Pending();
    ASSERT_EQ(KEEP_HTTP, win->keepAlive.kind);
    EXPECT_EQ(1, win->keepAlive.idle);
    EXPECT_EQ(nullptr, first.req->ssl);
    ASSERT_TRUE(win->keepAlive.ssl != nullptr);
    size_t handshakes = Handshakes("kept");

    // The name in another case is the same server: the kept connection
    // carries the load with no new handshake.
    loadtest::Load again("https://LOCALHOST:" + port + "/b");
    ASSERT_TRUE(again.Run(win));
    EXPECT_EQ(29999, again.result) << Pending();
    EXPECT_EQ("<title>Secure</title><p>Sent over SSL.\n", again.sink.data);
    EXPECT_EQ(handshakes, Handshakes("kept")) << ServerLog("kept");

    // The address is another name: never the connection checked for
    // "localhost", but one of its own, and the certificate is refused.
    loadtest::Load byAddress("https://127.0.0.1:" + port + "/c");
    ASSERT_TRUE(byAddress.Run(win));
    EXPECT_NE(29999, byAddress.result);
    EXPECT_EQ("", byAddress.sink.data);
    std::string text = Pending();
    EXPECT_NE(std::string::npos, text.find("Certificate does not name the server")) << text;
    EXPECT_TRUE(LogHas("kept", "error 0004")) << ServerLog("kept");
    EXPECT_EQ(handshakes + 1, Handshakes("kept")) << ServerLog("kept");
    EXPECT_EQ(std::string::npos, ServerLog("kept").find("request GET /c"));
}

TEST_F(Https, AFailedSecureLoadLeavesNoSslInTheStatusBar)
{
    ASSERT_TRUE(Win_CreateFrameAndDoc(win));
    ASSERT_TRUE(Show(win, Url("HTTPS_GOOD_PORT")));
    ASSERT_TRUE(win->currentDoc != nullptr);
    ASSERT_EQ(1, win->currentDoc->secure);
    UpdateWindow(win->statusBar);
    std::vector<COLORREF> secure = SecurityField(win);

    // The start of the page arrives, then a record whose MAC is wrong.
    FormattedDoc *previous = win->currentDoc;
    ASSERT_TRUE(Show(win, Url("HTTPS_BADMAC_PORT")));
    ASSERT_TRUE(LogHas("badmac", "bad mac")) << ServerLog("badmac");
    EXPECT_NE(std::string::npos, Reported(win).find("failed")) << Reported(win);
    ASSERT_TRUE(win->currentDoc != nullptr);
    EXPECT_NE(previous, win->currentDoc);
    EXPECT_NE(std::string::npos, loadtest::DocText(win->currentDoc).find("Line 1 of the long secure page."));
    EXPECT_EQ(0, win->currentDoc->secure);
    UpdateWindow(win->statusBar);
    std::vector<COLORREF> shown = SecurityField(win);

    // The field as it looks empty and with "SSL", drawn here for comparison.
    BHBar_DrawSecurity(win, "", nullptr);
    std::vector<COLORREF> empty = SecurityField(win);
    BHBar_ShowSecurity(win);
    ASSERT_NE(secure, empty) << "the field shows nothing even for a secure page";
    EXPECT_EQ(empty, shown) << "the failed page is shown with SSL in the status bar";
}
