// Helpers for the tests that read and write the ini file: every test starts
// from no ini file and built-in defaults, and leaves no ini file behind.
#ifndef CORVEX_TESTS_PREFS_TEST_UTIL_H
#define CORVEX_TESTS_PREFS_TEST_UTIL_H

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "core/prefs.h"
#include "protocols/mime.h"

// The system caches profile files; dropping the cache makes the next call
// see the file as it is on disk.
inline void Ini_DropCache()
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, Pref_IniPath());
}

inline void Ini_Remove()
{
    Ini_DropCache();
    SetFileAttributesA(Pref_IniPath(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(Pref_IniPath());
}

inline void File_WriteText(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline std::string File_ReadText(const char *path)
{
    std::string text;
    FILE *f = fopen(path, "rb");
    if (!f) return text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
    return text;
}

inline void Ini_Write(const std::string &text)
{
    Ini_DropCache();
    File_WriteText(Pref_IniPath(), text);
    Ini_DropCache();
}

inline std::string Ini_Read()
{
    Ini_DropCache();
    return File_ReadText(Pref_IniPath());
}

struct IniLine {
    std::string section, key, value;
};

// Every key of the file in file order.
inline std::vector<IniLine> Ini_Lines()
{
    std::vector<IniLine> lines;
    std::string text = Ini_Read(), section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Trailing blanks of a value are the system writer's choice.
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        lines.push_back({section, line.substr(0, eq), value});
    }
    return lines;
}

// The value of a key as written in the file; found tells whether it is there.
inline std::string Ini_Value(const char *section, const char *key, bool *found = nullptr)
{
    for (const IniLine &l : Ini_Lines()) {
        if (l.section == section && l.key == key) {
            if (found) *found = true;
            return l.value;
        }
    }
    if (found) *found = false;
    return std::string();
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ini_Remove();
        Pref_SetDefaults();
    }
    void TearDown() override
    {
        Pref_Free();
        Ini_Remove();
    }
    // Defaults, then the given file read over them.
    void LoadFrom(const std::string &ini)
    {
        Ini_Write(ini);
        Pref_Free();
        Pref_SetDefaults();
        ASSERT_EQ(Pref_Load(), 0);
    }
};

#endif
