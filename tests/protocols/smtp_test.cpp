// The mail task against an aiosmtpd sink on loopback (started by
// tests/net/smtp_test.sh):
//   SMTP_PORT  the sink
//   SMTP_DIR   the run's folder (Windows path): mail\NNNN.eml and .json, and
//              attach.bin (70,000 bytes with NULs and dots at line starts)
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "load_util.h"
#include "../ui/dialog_util.h"
#include "core/prefs.h"
#include "core/str.h"
#include "protocols/http.h"
#include "protocols/mail.h"
#include "resources/dlgids.h"
#include "ui/errwin.h"
#include "ui/maildlg.h"

namespace {

using loadtest::ReadAll;
using nettest::Pending;
using nettest::PumpUntil;

// Drives the mail task over loopback against a local sink and compares the files the sink stores
// with what was handed over. SetUp counts the mails already there, so a test addresses its own as
// mails + 1, mails + 2 and so on. Send builds a job by hand and pumps messages until its task is
// gone, while SendMailWindow takes the longer way through a mailto link and the dialog. Refusals
// are read back as text from Pending(), which ErrWin_FreePending empties between steps.
class Smtp : public nettest::NetEnv {
protected:
    std::string port, dir;
    // SetUp probes 0001.eml, 0002.eml and so on until one reads empty: with 0001 to 0003 present
    // this is 3, and the test's first mail is 0004.eml. Sending does not advance it.
    int mails = 0; // mails the sink holds before this test

    void SetUp() override
    {
        nettest::NetEnv::SetUp();
        const char *p = getenv("SMTP_PORT"), *d = getenv("SMTP_DIR");
        // Must come before the assignments below: building a std::string from a null pointer is
        // undefined.
        ASSERT_TRUE(p && d) << "run through tests/net/smtp_test.sh";
        port = p;
        dir = d;
        // Tests compare Pending() with an empty string, so messages left by an earlier test would
        // fail them.
        ErrWin_FreePending();
        while (!Mail(mails + 1).empty()) mails++;
    }
    void TearDown() override
    {
        ErrWin_FreePending();
        nettest::NetEnv::TearDown();
    }
    // An empty result stands for "no such mail", which is how callers test for arrival or absence.
    // Numbers are padded to four digits, so 7 gives 0007.eml; the buffer holds any int.
    std::string Mail(int n, const char *suffix = ".eml") const
    {
        char name[16];
        snprintf(name, sizeof name, "%04d", n);
        return ReadAll(dir + "\\mail\\" + name + suffix);
    }
    // Sends one mail as the Send Mail window would hand it over (server
    // none: the sink); 0 once the task has ended.
    int32_t Send(const std::string &recipients, const std::string &text,
                 const std::string &file = "", const char *server = nullptr)
    {
        // The results tell the failures apart: -2 for recipients that do not parse, -3 when no
        // task starts, -4 when it still runs after 30 seconds. 0 says only that the task ended; a
        // refused mail gives 0 too, so callers must also look at Pending() or the sink.
        int32_t status = 0;
        MailRecipient *list = Mail_ParseRecipients(recipients.c_str(), &status);
        if (status < 0) return -2;
        MailJob *job = (MailJob *)Mem_Calloc(1, sizeof *job);
        int32_t *result = (int32_t *)Mem_Calloc(1, sizeof *result);
        *result = 12345;
        job->result = result;
        job->sender = Str_Dup("sender@example.org");
        // Only null selects the sink; an empty string is passed on as it is and stands for "no
        // server configured". The temporary string lives until the end of the statement, so its
        // c_str() is still valid while Str_Dup copies it.
        job->server = Str_Dup(server ? server : ("127.0.0.1:" + port).c_str());
        job->text = Str_Dup(text.c_str());
        job->recipients = list;
        job->fileName = Str_Dup(file.c_str());
        // The job frees its result word: watch the task end instead.
        Task *t = Task_Start(SMTP_Task, job, nullptr);
        if (!t) return -3;
        // Copied while the task pointer is still good; the wait then asks by id and does not touch
        // t again.
        uint32_t id = t->id;
        if (!PumpUntil([id] { return !Task_Exists(id); }, 30000)) return -4;
        return 0;
    }
};

TEST_F(Smtp, TextAndFileArriveExactlyInReverseRecipientOrder)
{
    // In SMTP a line with a single dot ends the data, so a sender must double leading dots and the
    // receiver strips them. These lines come back unchanged only if that is done for each of them.
    std::string text =
        "Subject: dots\r\n\r\nline one\r\n.\r\n..two dots\r\n.leading dot\r\nend\r\n";
    std::string file = dir + "\\attach.bin";
    // The trailing comma must not produce a third recipient, and only the address in angle
    // brackets may reach the envelope.
    ASSERT_EQ(Send("a@example.org, Bob <b@example.org>,", text, file), 0);
    ASSERT_EQ(Pending(), "");
    std::string got = Mail(mails + 1);
    std::string attachment = ReadAll(file);
    // Guards the comparison below: with a missing or short attachment it would prove little.
    ASSERT_EQ(attachment.size(), 70000u);
    // The file follows the text with nothing between them, and one CR LF closes the mail: the size
    // is text.size() + 70000 + 2.
    std::string expected = text + attachment + "\r\n";
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the mail differs from what was sent";
    EXPECT_EQ(Mail(mails + 1, ".json"),
              "{\"from\": \"sender@example.org\", \"to\": [\"b@example.org\", \"a@example.org\"]}");

    // The window hands over "To,Cc": every address reaches the envelope.
    ASSERT_EQ(Send("a@example.org, b@example.org (Bob),c@example.org", "Subject: cc\r\n\r\nx\r\n"), 0);
    EXPECT_EQ(Mail(mails + 2, ".json"), "{\"from\": \"sender@example.org\", \"to\": "
                                        "[\"c@example.org\", \"b@example.org\", \"a@example.org\"]}");
    // The closing CR LF is added even though the text already ends with one, hence the empty last
    // line.
    EXPECT_EQ(Mail(mails + 2), "Subject: cc\r\n\r\nx\r\n\r\n");
}

TEST_F(Smtp, RefusalsAreReportedAndNothingIsSent)
{
    struct Case {
        // In the first row the refused name stands in the middle, so valid recipients on either
        // side of it must not get the mail through.
        const char *recipients;
        const char *text;
        const char *server;
        const char *message;
    } cases[] = {
        {"a@example.org, nobody@example.org, c@example.org", "x\r\n", nullptr,
         "The recipient name 'nobody@example.org' is unknown."},
        // The server refuses the mail after its data: refused, in its own words.
        {"a@example.org", "REFUSE-ME\r\n", nullptr,
         "refused the message: 554 Transaction failed"},
        {"a@example.org", "x\r\n", "", "There is no mail server configured."},
    };
    for (const Case &k : cases) {
        // Judges each row by its own messages rather than those of the row before.
        ErrWin_FreePending();
        ASSERT_EQ(Send(k.recipients, k.text, "", k.server), 0) << k.recipients;
        EXPECT_NE(Pending().find(k.message), std::string::npos) << k.message << ": " << Pending();
        // The same number fits all rows, because no row may store a mail.
        EXPECT_TRUE(Mail(mails + 1).empty()) << "a refused mail was stored";
    }
}

// What the sink stored: every line ends with CR LF, none is longer than
// SMTP allows.
static void ExpectSMTPLines(const std::string &mail)
{
    // Has to stop an empty mail here: size() - 2 would wrap around and substr would throw.
    ASSERT_FALSE(mail.empty());
    EXPECT_EQ(mail.substr(mail.size() - 2), "\r\n");
    size_t at = 0;
    while (at < mail.size()) {
        size_t end = mail.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "the mail ends without a line end";
        std::string line = mail.substr(at, end - at);
        // The search above stops only at the pair, so "a\nb\r\n" yields the line "a\nb" and its
        // lone LF is caught here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare line end in " << line;
        // SMTP allows 1000 characters a line including CR LF, which leaves 998 for the text.
        EXPECT_LE(line.size(), 998u) << line.substr(0, 40);
        at = end + 2;
    }
}

TEST_F(Smtp, LongLinesAreBrokenAndArrive)
{
    std::string words;
    while (words.size() < 1100) words += "word" + std::to_string(words.size()) + " ";
    // Without a blank there is no natural place to break, so this run must be cut at the limit:
    // 2100 characters need at least three lines of up to 998.
    std::string solid(2100, 'x');
    std::string text = "Subject: long\r\n\r\n" + words + "\r\n" + solid + "\r\nend\r\n";
    ASSERT_EQ(Send("a@example.org", text), 0);
    ASSERT_EQ(Pending(), "");
    std::string got = Mail(mails + 1);
    ExpectSMTPLines(got);
    // Only line ends were added: the text is all there, in order.
    auto withoutLineEnds = [](std::string t) {
        // remove_if moves the kept characters to the front and erase cuts off the rest; t is a
        // copy, so the caller's string stays whole.
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\r' || c == '\n'; }),
                t.end());
        return t;
    };
    EXPECT_TRUE(withoutLineEnds(got) == withoutLineEnds(text)) << got.substr(0, 200);
    // The line of words broke before a blank.
    size_t second = got.find("\r\n", got.find(words.substr(0, 20))) + 2;
    // The search starts at the words, past the header's line ends, so second is the start of the
    // first continuation line. The blank is kept there, not swallowed by the break.
    EXPECT_EQ(got[second], ' ');
}

TEST_F(Smtp, InvalidRecipientTextStartsNothing)
{
    int32_t status = 0;
    // One bad name discards the whole list, including the valid address before it. Send sees the
    // negative status and returns before it allocates a job.
    EXPECT_EQ(Mail_ParseRecipients("a@example.org, broken)", &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_NE(Pending().find("The recipient name 'broken)' is invalid."), std::string::npos)
        << Pending();
}

} // namespace

namespace {

// The Send Mail window, filled in and sent by real input.
class SendMailWindow : public Smtp {
protected:
    void SetUp() override
    {
        Smtp::SetUp();
        // Needs the port, so the base SetUp has to run first.
        Str_Copy(g_Prefs.mailServer, ("127.0.0.1:" + port).c_str(), sizeof g_Prefs.mailServer - 1);
        Str_Copy(g_Prefs.emailAddress, "sender@example.org", sizeof g_Prefs.emailAddress - 1);
        g_Prefs.mailtoHelper[0] = '\0';
    }
    // The request and the URL record are freed before the window is waited for, so the dialog must
    // not depend on either. Callers check the returned handle for null.
    HWND OpenFromALink(const char *url)
    {
        Request *req = Req_New();
        UrlRecord *rec = UrlRec_New(url);
        req->url = rec;
        EXPECT_EQ(Mail_HandleMailto(req, nullptr), LOAD_OK);
        Req_Free(req);
        UrlRec_Free(rec);
        return dlgtest::WaitForCaption("Send Mail");
    }
    void TypeInto(HWND dialog, int id, const std::string &text)
    {
        dlgtest::ClickControl(GetDlgItem(dialog, id));
        // Keystrokes go to whichever window has the focus, so typing before it arrives would fill
        // the wrong field.
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(dialog, id); }, 5000));
        dlgtest::TypeText(text);
        ASSERT_TRUE(PumpUntil([&] { return dlgtest::ItemText(dialog, id).find(text) != std::string::npos; }, 5000));
    }
};

TEST_F(SendMailWindow, FilledAndSentByRealInput)
{
    HWND dialog = OpenFromALink("mailto:alice@example.org");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dlgtest::ItemText(dialog, IDC_MAIL_TO), "alice@example.org");
    TypeInto(dialog, IDC_MAIL_CC, "Bob <bob@example.org>");
    TypeInto(dialog, IDC_MAIL_SUBJECT, "Hello");
    TypeInto(dialog, IDC_MAIL_BODY, "Hi there");
    dlgtest::PressKey(VK_RETURN);
    dlgtest::TypeText(".dot line");
    ASSERT_TRUE(PumpUntil([&] { return dlgtest::ItemText(dialog, IDC_MAIL_BODY).find(".dot line") != std::string::npos; }, 5000));

    // Wider: every one-line field and the body grow with the window.
    RECT to0, window;
    GetWindowRect(GetDlgItem(dialog, IDC_MAIL_TO), &to0);
    GetWindowRect(dialog, &window);
    // SWP_NOMOVE makes the two zeros irrelevant; only the size changes, by 120 across and 60 down.
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + 120,
                 window.bottom - window.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    dlgtest::PumpFor(200);
    RECT to1, body1;
    GetWindowRect(GetDlgItem(dialog, IDC_MAIL_TO), &to1);
    GetWindowRect(GetDlgItem(dialog, IDC_MAIL_BODY), &body1);
    EXPECT_EQ((to1.right - to1.left) - (to0.right - to0.left), 120);
    EXPECT_EQ(to1.bottom - to1.top, to0.bottom - to0.top);
    // The body fills the window less the sizing frame, from its own top.
    RECT client;
    GetClientRect(dialog, &client);
    // A RECT is laid out as two POINTs, so this converts both corners from screen to client
    // coordinates, which the comparisons with the client rectangle need.
    MapWindowPoints(nullptr, dialog, (POINT *)&body1, 2);
    EXPECT_EQ(body1.right - body1.left, client.right - 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(body1.bottom, client.bottom - GetSystemMetrics(SM_CYFRAME));
    dlgtest::Shot(dialog, "send-mail");

    dlgtest::ClickControl(GetDlgItem(dialog, IDC_MAIL_SEND));
    // The window closes once the mail has gone.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }, 30000)) << Pending();
    std::string expected = std::string("To: alice@example.org\r\nCc: Bob <bob@example.org>\r\n"
                                       "Subject: Hello\r\nX-Mailer: ") +
                           HTTP_USER_AGENT + "\r\n\r\nHi there\r\n.dot line\r\n\r\n";
    EXPECT_EQ(Mail(mails + 1), expected);
    ExpectSMTPLines(Mail(mails + 1));
    // The To address is listed before the Cc address and the list is sent in reverse, so bob comes
    // first.
    EXPECT_EQ(Mail(mails + 1, ".json"), "{\"from\": \"sender@example.org\", \"to\": "
                                        "[\"bob@example.org\", \"alice@example.org\"]}");
}

TEST_F(SendMailWindow, EachSendIsAMailAndBadRecipientsSendNothing)
{
    HWND dialog = OpenFromALink("mailto:carol@example.org");
    ASSERT_NE(dialog, nullptr);
    // CR and LF each turn into one blank, which gives the two blanks expected between "Twice" and
    // "Bcc".
    SetDlgItemTextA(dialog, IDC_MAIL_SUBJECT, "Twice\r\nBcc: eve@example.org");
    EXPECT_EQ(MailDlg_Send(dialog), 1);
    EXPECT_EQ(MailDlg_Send(dialog), 1);
    // A send returns before its mail has arrived, so the second file is waited for before the
    // first is read.
    ASSERT_TRUE(PumpUntil([&] { return !Mail(mails + 2).empty(); }, 30000)) << Pending();
    // A line end typed into a header field cannot add a header.
    EXPECT_NE(Mail(mails + 1).find("Subject: Twice  Bcc: eve@example.org\r\n"), std::string::npos)
        << Mail(mails + 1);

    dialog = OpenFromALink("mailto:dave@example.org");
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDC_MAIL_CC, "broken>");
    EXPECT_EQ(MailDlg_Send(dialog), 0);
    EXPECT_NE(Pending().find("The recipient name 'broken>' is invalid."), std::string::npos)
        << Pending();
    // A refused send leaves the window open, so the test closes it.
    DestroyWindow(dialog);
}

} // namespace
