// Real HTML that Debian's documentation packages ship, parsed in blocks of
// every size the stream stack may hand over: the events, the source copy and
// the attribute slots must not depend on where a block ends. scripts/setup
// installs the packages; the test skips only when none of them is there.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/htmldtd.h"
#include "document/sgml.h"
#include "sgml_recorder.h"

namespace {

namespace fs = std::filesystem;

// Where each package puts its pages: a file, or a folder whose *.html and
// *.html.gz files are taken (with "/**" also its subfolders).
const struct {
    const char *package;
    const char *where;
} kCorpus[] = {
    {"lynx-common", "/usr/share/doc/lynx-common/lynx_help/**"},
    {"bash-doc", "/usr/share/doc/bash/bash.html"},
    {"bash-doc", "/usr/share/doc/bash/bashref.html"},
    {"vim-doc", "/usr/share/doc/vim/html/version8.html"},
    {"w3m", "/usr/share/doc/w3m/MANUAL.html"},
    {"w3m", "/usr/share/doc/w3m/de/MANUAL.html"},
    {"w3m", "/usr/share/doc/w3m/ja/MANUAL.html"}, // EUC-JP: bytes above 127 in text and tags
    {"w3m", "/usr/share/doc/w3m/FAQ.html"},
    {"xfig-doc", "/usr/share/doc/xfig/html"},
};

bool EndsWith(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool IsPage(const fs::path &p)
{
    std::string name = p.filename().string();
    return EndsWith(name, ".html") || EndsWith(name, ".html.gz");
}

std::vector<fs::path> CorpusFiles(std::vector<std::string> *missing)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &c : kCorpus) {
        std::string where = c.where;
        bool deep = EndsWith(where, "/**");
        if (deep) where.resize(where.size() - 3);
        size_t before = files.size();
        if (fs::is_regular_file(where, ec)) {
            files.push_back(where);
        } else if (fs::is_directory(where, ec)) {
            std::vector<fs::path> found;
            if (deep) {
                for (fs::recursive_directory_iterator d(where, ec), end; !ec && d != end; d.increment(ec))
                    if (d->is_regular_file(ec) && IsPage(d->path())) found.push_back(d->path());
            } else {
                for (fs::directory_iterator d(where, ec), end; !ec && d != end; d.increment(ec))
                    if (d->is_regular_file(ec) && IsPage(d->path())) found.push_back(d->path());
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        }
        if (files.size() == before) missing->push_back(std::string(c.package) + ": " + c.where);
    }
    return files;
}

// The file's bytes, through gzip when it is compressed.
bool ReadPage(const fs::path &path, std::string *body)
{
    body->clear();
    if (EndsWith(path.string(), ".gz")) {
        std::string command = "gzip -dc -- '" + path.string() + "'";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        char block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, pipe)) > 0) body->append(block, n);
        return pclose(pipe) == 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    *body = text.str();
    return true;
}

struct Parsed {
    std::string events, source;
    int freed, staleValues;
};

Parsed ParseInBlocks(const std::string &input, const StructuredClass *cls,
                     const std::vector<size_t> &blocks)
{
    SgmlRecorder r(cls);
    Parsed out;
    out.events = SgmlParse(input, r, blocks);
    out.source = r.Source();
    out.freed = r.freed;
    out.staleValues = r.staleValues;
    return out;
}

// The page with every line end, CR LF and LF CR pairs included, as CR LF.
std::string WithCrLf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        out += "\r\n";
        char other = c == '\r' ? '\n' : '\r';
        if (i + 1 < text.size() && text[i + 1] == other) i++;
    }
    return out;
}

TEST(SgmlCorpus, DebianPagesGiveTheSameEventsForEverySplit)
{
    std::vector<std::string> missing;
    std::vector<fs::path> files = CorpusFiles(&missing);
    if (files.empty())
        GTEST_SKIP() << "none of lynx-common, bash-doc, vim-doc, w3m, xfig-doc is installed "
                        "(scripts/setup installs them)";
    for (const std::string &m : missing) printf("sgml_corpus: not installed: %s\n", m.c_str());

    size_t bytes = 0;
    int pages = 0;
    int compressed = 0;
    for (const fs::path &path : files) {
#ifdef _WIN32
        if (EndsWith(path.string(), ".gz")) { // no gzip to run under Wine
            compressed++;
            continue;
        }
#endif
        std::string body;
        ASSERT_TRUE(ReadPage(path, &body)) << path;
        ASSERT_FALSE(body.empty()) << path;
        SCOPED_TRACE(path.string());

        std::mt19937 random(0xC0FFEEu ^ (uint32_t)body.size());
        std::vector<size_t> randomBlocks;
        for (int i = 0; i < 97; i++) randomBlocks.push_back(1 + random() % 5000);
        const std::vector<std::vector<size_t>> splits = {{1}, {7}, {4096}, randomBlocks};

        for (const StructuredClass *cls :
             {SgmlRecorder::FullClass(), SgmlRecorder::PlainClass()}) {
            Parsed whole = ParseInBlocks(body, cls, {});
            ASSERT_EQ(whole.freed, 1);
            ASSERT_EQ(whole.staleValues, 0);
            if (cls == SgmlRecorder::FullClass()) {
                ASSERT_EQ(whole.source, WithCrLf(body));
            }
            // A page that gave no element at all was not read as HTML.
            ASSERT_TRUE(whole.events.compare(0, 2, "S:") == 0 ||
                        whole.events.find("|S:") != std::string::npos);
            for (const auto &blocks : splits) {
                // The 1-byte split is the slow one; the class with the source copy has it.
                if (cls == SgmlRecorder::PlainClass() && blocks.size() == 1 && blocks[0] == 1) continue;
                Parsed split = ParseInBlocks(body, cls, blocks);
                ASSERT_EQ(split.events, whole.events) << "blocks of " << blocks[0]
                                                      << (blocks.size() > 1 ? " (random)" : "");
                ASSERT_EQ(split.source, whole.source);
                ASSERT_EQ(split.freed, 1);
            }
        }
        pages++;
        bytes += body.size();
    }
    printf("sgml_corpus: %d pages, %zu bytes\n", pages, bytes);
    if (compressed) printf("sgml_corpus: %d compressed pages left out\n", compressed);
}

} // namespace
