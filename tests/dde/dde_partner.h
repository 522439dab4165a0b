// A DDE program inside the test process: a second DDEML instance under a
// service name of its own, which takes every conversation, logs what it is
// sent and answers requests from a table. It runs on the test's thread, so
// the program's synchronous calls reach it while they wait.
#ifndef CORVEX_TESTS_DDE_PARTNER_H
#define CORVEX_TESTS_DDE_PARTNER_H

#include <windows.h>
#include <ddeml.h>

#include <map>
#include <string>
#include <vector>

namespace ddetest {

class Partner {
public:
    explicit Partner(const std::string &name) : name_(name)
    {
        if (DdeInitializeA(&instance_, Callback, CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                           0) != DMLERR_NO_ERROR) {
            instance_ = 0;
            return;
        }
        service_ = DdeCreateStringHandleA(instance_, name.c_str(), CP_WINANSI);
        registered_ = service_ && DdeNameService(instance_, service_, nullptr, DNS_REGISTER);
        Table()[instance_] = this;
    }
    ~Partner()
    {
        if (!instance_) return;
        if (registered_) DdeNameService(instance_, service_, nullptr, DNS_UNREGISTER);
        if (service_) DdeFreeStringHandle(instance_, service_);
        Table().erase(instance_);
        DdeUninitialize(instance_);
    }
    Partner(const Partner &) = delete;
    Partner &operator=(const Partner &) = delete;

    bool ok() const { return registered_; }
    const std::string &name() const { return name_; }

    // Answers by topic: "num:N", "text:T"; a topic without an entry gets none.
    std::map<std::string, std::string> answers;
    // "REQUEST topic item" and "POKE topic item", in order.
    std::vector<std::string> log;

    // The items of the logged transactions of the kind and topic.
    std::vector<std::string> Items(const std::string &kind, const std::string &topic) const
    {
        std::vector<std::string> out;
        std::string head = kind + " " + topic + " ";
        for (const std::string &line : log)
            if (line.compare(0, head.size(), head) == 0) out.push_back(line.substr(head.size()));
        return out;
    }

private:
    static std::map<DWORD, Partner *> &Table()
    {
        static std::map<DWORD, Partner *> table;
        return table;
    }

    std::string Text(HSZ handle) const
    {
        char text[4096] = "";
        if (handle) DdeQueryStringA(instance_, handle, text, sizeof text, CP_WINANSI);
        return text;
    }

    HDDEDATA Handle(UINT type, HSZ topic, HSZ item)
    {
        if (type == XTYP_CONNECT) return (HDDEDATA)(UINT_PTR)TRUE;
        if (type == XTYP_POKE) {
            log.push_back("POKE " + Text(topic) + " " + Text(item));
            return (HDDEDATA)DDE_FACK;
        }
        if (type != XTYP_REQUEST) return nullptr;
        std::string name = Text(topic);
        log.push_back("REQUEST " + name + " " + Text(item));
        auto found = answers.find(name);
        if (found == answers.end()) return nullptr;
        const std::string &answer = found->second;
        if (answer.compare(0, 4, "num:") == 0) {
            int32_t v = (int32_t)strtol(answer.c_str() + 4, nullptr, 0);
            return DdeCreateDataHandle(instance_, (LPBYTE)&v, 4, 0, item, CF_TEXT, 0);
        }
        std::string text = answer.substr(answer.find(':') + 1);
        return DdeCreateDataHandle(instance_, (LPBYTE)text.c_str(), (DWORD)text.size() + 1, 0,
                                   item, CF_TEXT, 0);
    }

    static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV conversation, HSZ topic, HSZ item,
                                      HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        // The callback does not say which instance it serves: the service
        // of a connect names it, and later the conversation's.
        HSZ service = item;
        if (type != XTYP_CONNECT) {
            CONVINFO info = {};
            info.cb = sizeof info;
            if (!conversation || !DdeQueryConvInfo(conversation, QID_SYNC, &info)) return nullptr;
            service = info.hszServiceReq ? info.hszServiceReq : info.hszSvcPartner;
        }
        for (auto &entry : Table())
            if (DdeCmpStringHandles(service, entry.second->service_) == 0)
                return entry.second->Handle(type, topic, item);
        return nullptr;
    }

private:
    std::string name_;
    DWORD instance_ = 0;
    HSZ service_ = nullptr;
    bool registered_ = false;
};

} // namespace ddetest

#endif
