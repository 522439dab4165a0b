// Fuzz target for the SGML parser. Each input is parsed whole and again in
// blocks whose sizes come from its first bytes; both must give the same
// events and the same source copy, and no attribute value may be seen
// without its present flag.
//
// With libFuzzer:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -DCORVEX_LIBFUZZER
//     -I. -Itests/document tests/document/sgml_fuzz.cpp document/sgml.cpp
//     document/htmldtd.cpp core/chunk.cpp core/buf.cpp core/mem.cpp -o sgml_fuzz
// Otherwise it is a test that runs a bounded loop of seeded random inputs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sgml_recorder.h"

static void SgmlFuzz_Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "sgml_fuzz: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    std::vector<size_t> blocks;
    for (size_t i = 0; i < 4 && i < size; i++) blocks.push_back(1 + data[i] % 64);
    if (blocks.empty()) blocks.push_back(1);

    SgmlRecorder whole;
    std::string expected = SgmlParse(input, whole);
    SgmlRecorder split;
    std::string got = SgmlParse(input, split, blocks);
    SgmlFuzz_Check(got == expected, "events differ between splits");
    SgmlFuzz_Check(split.Source() == whole.Source(), "source copies differ between splits");
    SgmlFuzz_Check(whole.freed == 1, "target not freed once");
    SgmlFuzz_Check(whole.staleValues == 0, "stale attribute value");

    // The reader kind without a source copy must not trip either.
    SgmlRecorder plain(SgmlRecorder::PlainClass());
    SgmlParse(input, plain, blocks);
    return 0;
}

#ifndef CORVEX_LIBFUZZER

#include <random>

#include <gtest/gtest.h>

namespace {

// Pieces that reach every tokenizer state when strung together at random.
const char *const kPieces[] = {
    "<", ">", "</", "<!", "<!--", "-->", "--", "-", "->", "--!>", "!", "&", "&#", ";", "#",
    "=", "'", "\"", " ", "\r", "\n", "\r\n", "\t", "" /* a NUL */, "/",
    "A", "HREF", "a.html", "NAME", "IMG", "SRC", "ALT", "XMP", "xmp", "PLAINTEXT",
    "TEXTAREA", "UL", "LI", "DL", "COMPACT", "B", "TD", "FORM", "ACTION", "INPUT", "VALUE",
    "amp", "lt", "Eacute", "EACUTE", "copy", "nbsp", "65", "8364", "321", "99999999999",
    "x41", "FOO", "text", "0",
};

std::string SgmlFuzz_RandomInput(std::mt19937 &random)
{
    std::string input;
    size_t pieces = random() % 80;
    const size_t count = sizeof kPieces / sizeof kPieces[0];
    for (size_t i = 0; i < pieces; i++) {
        if (random() % 10 == 0) {
            input += (char)(random() % 256);
        } else {
            const char *piece = kPieces[random() % count];
            input += *piece ? std::string(piece) : std::string("\0", 1);
        }
    }
    return input;
}

TEST(SgmlFuzz, BoundedSeededRun)
{
    std::mt19937 random(20240611u);
    for (int i = 0; i < 3000; i++) {
        std::string input = SgmlFuzz_RandomInput(random);
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
    }
    // Long inputs: many tags, one long text run, deep nesting.
    std::string deep;
    for (int i = 0; i < 2000; i++) deep += "<UL><B>x";
    LLVMFuzzerTestOneInput((const uint8_t *)deep.data(), deep.size());
    std::string wide(100000, 'a');
    wide = "<A HREF=" + wide + ">" + wide + "&" + wide;
    LLVMFuzzerTestOneInput((const uint8_t *)wide.data(), wide.size());
}

} // namespace

#endif
