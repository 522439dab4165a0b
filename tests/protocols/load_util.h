// Helpers of the protocol load tests: one load into a byte-keeping sink, run
// as a task of a window, and the files and logs the drivers leave.
#ifndef CORVEX_TESTS_PROTOCOLS_LOAD_UTIL_H
#define CORVEX_TESTS_PROTOCOLS_LOAD_UTIL_H

#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "../core/file_util.h"
#include "../core/net_test_util.h"
#include "../core/test_sink.h"
#include "core/buf.h"
#include "core/mem.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/url.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/textexport.h"
#include "document/textpool.h"
#include "ui/errwin.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace loadtest {

using testfile::ReadAll;

inline std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// One load of a URL into the sink, raw (as a download) unless asked.
struct Load {
    testsink::Sink sink;
    Request *req = nullptr;
    UrlRecord *url = nullptr;
    int32_t result = 12345;
    uint32_t taskId = 0;

    explicit Load(const std::string &address, bool raw = true)
    {
        req = Req_New();
        url = UrlRec_New(address.c_str());
        req->url = url;
        req->outputFormat = Atom_Intern("*/*");
        if (raw) req->flags |= REQ_FLAG_RAW;
        req->sink = &sink.base;
    }
    ~Load()
    {
        Req_Free(req);
        UrlRec_Free(url);
    }
    // Starts the load through the protocol dispatch as a task of the
    // window, as the navigation layer does, without waiting for it.
    bool Start(WindowRecord *w)
    {
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = req;
        args->result = &result;
        Task *t = Task_Start(Req_LoadOnceTask, args, w);
        if (!t) return false;
        taskId = t->id;
        return true;
    }
    bool Done() const { return !Task_Exists(taskId); }
    // Runs the load until it ends; false when it does not end in time.
    bool Run(WindowRecord *w, DWORD timeoutMs = 30000)
    {
        return Start(w) && nettest::PumpUntil([this] { return Done(); }, timeoutMs);
    }
};

// The link targets of a document, in order, each run of one link once.
inline std::vector<std::string> DocLinks(const FormattedDoc *doc)
{
    std::vector<std::string> links;
    for (int32_t i = 0; doc && i < doc->elements.count; i++) {
        const DocElement &e = doc->elements.data[i];
        if (e.linkLength == 0 || e.linkOffset == DOC_NO_OFFSET) continue;
        std::string link(TextPool_Ptr(&doc->text, e.linkOffset), e.linkLength);
        if (links.empty() || links.back() != link) links.push_back(link);
    }
    return links;
}

// The document as plain text.
inline std::string DocText(const FormattedDoc *doc)
{
    Buf *b = doc ? TextExport_DocumentText(doc, nullptr, nullptr) : nullptr;
    std::string text = b ? std::string(b->data, b->length) : std::string();
    Buf_Free(b);
    return text;
}

// A browser window of its own over the network tests' scheduler and
// sockets, with the protocols registered and no proxies; every window closed
// afterwards.
class LoadEnv : public nettest::NetEnv {
protected:
    WindowRecord *win = nullptr;

    void SetUp() override
    {
        NetEnv::SetUp();
        Proto_RegisterAll();
        Url_SetProxySettings(nullptr);
        ErrWin_FreePending();
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
    }
    void TearDown() override
    {
        Task_KillWindowTasks(win);
        while (g_WindowList) Plan_close(g_WindowList);
        Url_SetProxySettings(nullptr);
        ErrWin_FreePending();
        NetEnv::TearDown();
    }
};

} // namespace loadtest

#endif
