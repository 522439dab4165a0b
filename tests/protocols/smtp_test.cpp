// The mail task against an aiosmtpd sink on loopback (started by
// tests/net/smtp_test.sh):
//   SMTP_PORT  the sink
//   SMTP_DIR   the run's folder (Windows path): mail\NNNN.eml and .json, and
//              attach.bin (70,000 bytes with NULs and dots at line starts)
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "load_util.h"
#include "core/str.h"
#include "protocols/mail.h"
#include "ui/errwin.h"

namespace {

using loadtest::ReadFile;
using nettest::PumpUntil;

class Smtp : public nettest::NetEnv {
protected:
    std::string port, dir;
    int mails = 0; // mails the sink holds before this test

    void SetUp() override
    {
        nettest::NetEnv::SetUp();
        const char *p = getenv("SMTP_PORT"), *d = getenv("SMTP_DIR");
        ASSERT_TRUE(p && d) << "run through tests/net/smtp_test.sh";
        port = p;
        dir = d;
        ErrWin_FreePending();
        while (!Mail(mails + 1).empty()) mails++;
    }
    void TearDown() override
    {
        ErrWin_FreePending();
        nettest::NetEnv::TearDown();
    }
    std::string Mail(int n, const char *suffix = ".eml") const
    {
        char name[16];
        snprintf(name, sizeof name, "%04d", n);
        return ReadFile(dir + "\\mail\\" + name + suffix);
    }
    // Sends one mail as the Send Mail window would hand it over (server
    // none: the sink); 0 once the task has ended.
    int32_t Send(const std::string &recipients, const std::string &text,
                 const std::string &file = "", const char *server = nullptr)
    {
        int32_t status = 0;
        MailRecipient *list = Mail_ParseRecipients(recipients.c_str(), &status);
        if (status < 0) return -2;
        MailJob *job = (MailJob *)Mem_Calloc(1, sizeof *job);
        int32_t *result = (int32_t *)Mem_Calloc(1, sizeof *result);
        *result = 12345;
        job->result = result;
        job->sender = Str_Dup("sender@example.org");
        job->server = Str_Dup(server ? server : ("127.0.0.1:" + port).c_str());
        job->text = Str_Dup(text.c_str());
        job->recipients = list;
        job->fileName = Str_Dup(file.c_str());
        // The job frees its result word: watch the task end instead.
        Task *t = Task_Start(SMTP_Task, job, nullptr);
        if (!t) return -3;
        uint32_t id = t->id;
        if (!PumpUntil([id] { return !Task_Exists(id); }, 30000)) return -4;
        return 0;
    }
    std::string Pending() const { return ErrWin_PendingText() ? ErrWin_PendingText() : ""; }
};

TEST_F(Smtp, TextAndFileArriveExactlyInReverseRecipientOrder)
{
    std::string text =
        "Subject: dots\r\n\r\nline one\r\n.\r\n..two dots\r\n.leading dot\r\nend\r\n";
    std::string file = dir + "\\attach.bin";
    ASSERT_EQ(Send("a@example.org, Bob <b@example.org>,", text, file), 0);
    ASSERT_EQ(Pending(), "");
    std::string got = Mail(mails + 1);
    std::string attachment = ReadFile(file);
    ASSERT_EQ(attachment.size(), 70000u);
    std::string expected = text + attachment + "\r\n";
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the mail differs from what was sent";
    EXPECT_EQ(Mail(mails + 1, ".json"),
              "{\"from\": \"sender@example.org\", \"to\": [\"b@example.org\", \"a@example.org\"]}");

    // The window hands over "To,Cc": every address reaches the envelope.
    ASSERT_EQ(Send("a@example.org, b@example.org (Bob),c@example.org", "Subject: cc\r\n\r\nx\r\n"), 0);
    EXPECT_EQ(Mail(mails + 2, ".json"), "{\"from\": \"sender@example.org\", \"to\": "
                                        "[\"c@example.org\", \"b@example.org\", \"a@example.org\"]}");
    EXPECT_EQ(Mail(mails + 2), "Subject: cc\r\n\r\nx\r\n\r\n");
}

TEST_F(Smtp, RefusalsAreReportedAndNothingIsSent)
{
    struct Case {
        const char *recipients;
        const char *text;
        const char *server;
        const char *message;
    } cases[] = {
        {"a@example.org, nobody@example.org, c@example.org", "x\r\n", nullptr,
         "The recipient name 'nobody@example.org' is unknown."},
        // The server refuses the mail after its data.
        {"a@example.org", "REFUSE-ME\r\n", nullptr, "could not be established"},
        {"a@example.org", "x\r\n", "", "There is no mail server configured."},
    };
    for (const Case &k : cases) {
        ErrWin_FreePending();
        ASSERT_EQ(Send(k.recipients, k.text, "", k.server), 0) << k.recipients;
        EXPECT_NE(Pending().find(k.message), std::string::npos) << k.message << ": " << Pending();
        EXPECT_TRUE(Mail(mails + 1).empty()) << "a refused mail was stored";
    }
}

TEST_F(Smtp, InvalidRecipientTextStartsNothing)
{
    int32_t status = 0;
    EXPECT_EQ(Mail_ParseRecipients("a@example.org, broken)", &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_NE(Pending().find("The recipient name 'broken)' is invalid."), std::string::npos)
        << Pending();
}

} // namespace
