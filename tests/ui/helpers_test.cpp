// The file-type dialogs and the program launcher: the size texts, helper
// command lines, and the Helpers dialog adding, editing and deleting types
// through Configure File Type.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../protocols/file_test_util.h"
#include "core/filetypes.h"
#include "core/modalsem.h"
#include "dialog_util.h"
#include "resources/dlgids.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/helpersdlg.h"
#include "ui/unknowntypedlg.h"

namespace {

using dlgtest::ItemText;
using dlgtest::PumpUntil;

// Whole kilobytes are cut, not rounded: 9999 / 1024 is 9.76 and shows as 9 KB. The step to
// megabytes comes at 999 * 1024 = 1022976, so one byte less is still 998 KB and that value itself
// becomes 0.9 MB.
TEST(FileTypeTexts, SizeTextFollowsTheByteCount)
{
    struct Case {
        int32_t n;
        const char *text;
    } cases[] = {
        {-5, "(unknown size?)"}, {0, "(unknown size?)"}, {1, "1 bytes"},
        {999, "999 bytes"},      {1000, "1,000 bytes"},  {9998, "9,998 bytes"},
        {9999, "9 KB"},          {1022975, "998 KB"},    {1022976, "0.9 MB"},
        {1048576, "1.0 MB"},     {1572864, "1.5 MB"},
        // Just under whole megabytes: tenths from the remainder.
        {2097151, "1.9 MB"},     {10485759, "9.9 MB"},   {2147483647, "2047.9 MB"},
    };
    for (const Case &c : cases) {
        char text[64];
        UnknownTypeDlg_FormatSize(text, sizeof text, c.n);
        EXPECT_STREQ(text, c.text) << c.n;
    }
}

// The command is the program path followed by a blank and %s. Quotes go round the path alone, so
// that a blank inside it does not split the program name from its argument.
TEST(FileTypeTexts, ChosenHelperIsQuotedWhenItsPathHoldsBlanks)
{
    struct Case {
        const char *program, *command;
    } cases[] = {
        {"C:\\TOOLS\\VIEW.EXE", "C:\\TOOLS\\VIEW.EXE %s"},
        {"C:\\Program Files\\Viewer\\v.exe", "\"C:\\Program Files\\Viewer\\v.exe\" %s"},
    };
    for (const Case &c : cases) {
        char command[MIME_COMMAND_SIZE];
        ASSERT_TRUE(FileTypeDlg_HelperCommand(command, sizeof command, c.program));
        EXPECT_STREQ(command, c.command);
    }
    // The full command needs 21 bytes with its terminator. When it does not fit, the call must
    // fail and leave an empty string, not a shortened command.
    char small[8];
    EXPECT_FALSE(FileTypeDlg_HelperCommand(small, sizeof small, "C:\\TOOLS\\VIEW.EXE"));
    EXPECT_STREQ(small, "");
}

class Helpers : public filetest::FrameEnv {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early, possibly with the dialog still open. It is
        // closed and pumped away here, before the base class takes down its part of the
        // environment.
        if (HelpersDlg_Window()) SendMessageA(HelpersDlg_Window(), WM_CLOSE, 0, 0);
        PumpUntil([] { return HelpersDlg_Window() == nullptr; }, 3000);
        FrameEnv::TearDown();
    }
    static HWND Configure(HWND helpers, int command)
    {
        // Posted rather than sent, so this call returns before the command is handled and the wait
        // for the new dialog's caption can begin.
        PostMessageA(helpers, WM_COMMAND, (WPARAM)command, 0);
        return dlgtest::WaitForCaption("Configure File Type");
    }
    static void Select(HWND helpers, const char *description)
    {
        HWND list = GetDlgItem(helpers, IDC_HELPERS_LIST);
        // A description that is not in the list gives LB_ERR, which is -1, and LB_SETCURSEL then
        // clears the selection instead of choosing a row.
        SendMessageA(list, LB_SETCURSEL,
                     (WPARAM)SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1,
                                          (LPARAM)description),
                     0);
        // LB_SETCURSEL raises no LBN_SELCHANGE of its own. Without this message the dialog would
        // not hear of the new selection, and its note and buttons would stay as they were.
        SendMessageA(helpers, WM_COMMAND, MAKEWPARAM(IDC_HELPERS_LIST, LBN_SELCHANGE),
                     (LPARAM)list);
    }
    static std::string Ini(const char *section, const char *key)
    {
        char text[512];
        // The default text tells a missing key from one that is present but empty, which the
        // deletion check relies on.
        GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, Pref_IniPath());
        return text;
    }
};

TEST_F(Helpers, AddEditAndDeleteATypeThroughConfigureFileType)
{
    ASSERT_NE(MIME_Register("application/octet-stream", "Binary Data", nullptr, nullptr, nullptr,
                            nullptr, nullptr),
              nullptr);
    HelpersDlg_Show(frame);
    HWND helpers = HelpersDlg_Window();
    ASSERT_NE(helpers, nullptr);
    // Showing the dialog takes the modal lock and disables the frame. Both are checked again after
    // closing, when they must be undone.
    EXPECT_TRUE(g_ModalSem.locked);
    EXPECT_FALSE(IsWindowEnabled(frame));
    dlgtest::Shot(helpers, "helpers");

    // Add: OK waits for a type.
    HWND add = Configure(helpers, IDC_HELPERS_ADD);
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(add, IDOK)));
    EXPECT_TRUE(IsDlgButtonChecked(add, IDC_FILETYPE_BINARY));
    SetDlgItemTextA(add, IDC_FILETYPE_TYPE, "application/x-added");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(add, IDOK)));
    SetDlgItemTextA(add, IDC_FILETYPE_DESCRIPTION, "Added Type");
    SetDlgItemTextA(add, IDC_FILETYPE_SUFFIXES, ".xad .xae");
    SetDlgItemTextA(add, IDC_FILETYPE_HELPER, "C:\\TOOLS\\VIEW.EXE %s");
    // This sets the button states without sending a click, so the dialog has to pick up the choice
    // from the buttons. Text ends up as the 8bit encoding checked below.
    CheckRadioButton(add, IDC_FILETYPE_BINARY, IDC_FILETYPE_TEXT, IDC_FILETYPE_TEXT);
    SendMessageA(add, WM_COMMAND, IDOK, 0);
    // The window handle is the sign that the dialog has ended; the short pump afterwards lets
    // remaining messages run before the registry is read.
    ASSERT_TRUE(PumpUntil([add] { return !IsWindow(add); }));
    dlgtest::PumpFor(100);
    MimeType *m = MIME_FindByType("application/x-added");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->description, "Added Type");
    // The registry form ends each suffix with a blank, so the typed ".xad .xae" gains one at its
    // end.
    EXPECT_STREQ(m->suffixes, ".xad .xae ");
    EXPECT_STREQ(Atom_Name(m->encoding), "8bit");
    EXPECT_STREQ(m->command, "C:\\TOOLS\\VIEW.EXE %s");
    EXPECT_EQ(m->presentMode, MIME_PRESENT_HELPER);
    // No row has been selected by the test yet, so adding a type must itself leave the new one
    // showing in the Helpers dialog.
    EXPECT_EQ(ItemText(helpers, IDC_HELPERS_NOTE), "C:\\TOOLS\\VIEW.EXE %s");

    // Edit: a suffix taken out of the list leaves the registry too.
    Select(helpers, "Added Type");
    HWND edit = Configure(helpers, IDC_HELPERS_EDIT);
    ASSERT_NE(edit, nullptr);
    // The type name is the key of the record, so editing shows it in the fixed field and hides the
    // input used when adding.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(edit, IDC_FILETYPE_TYPE)));
    EXPECT_EQ(ItemText(edit, IDC_FILETYPE_TYPE_FIXED), "application/x-added");
    EXPECT_TRUE(IsDlgButtonChecked(edit, IDC_FILETYPE_TEXT));
    dlgtest::Shot(edit, "configure_file_type_edit");
    SetDlgItemTextA(edit, IDC_FILETYPE_SUFFIXES, ".xad");
    SendMessageA(edit, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([edit] { return !IsWindow(edit); }));
    dlgtest::PumpFor(100);
    // The type is looked up afresh instead of through m, so the check does not depend on the edit
    // keeping the same record.
    EXPECT_STREQ(MIME_FindByType("application/x-added")->suffixes, ".xad ");

    // Cancel changes nothing.
    edit = Configure(helpers, IDC_HELPERS_EDIT);
    ASSERT_NE(edit, nullptr);
    SetDlgItemTextA(edit, IDC_FILETYPE_DESCRIPTION, "Renamed");
    SendMessageA(edit, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([edit] { return !IsWindow(edit); }));
    EXPECT_STREQ(MIME_FindByType("application/x-added")->description, "Added Type");

    // A helper for octet-stream is not kept.
    Select(helpers, MIME_FindByType("application/octet-stream")->description);
    edit = Configure(helpers, IDC_HELPERS_EDIT);
    ASSERT_NE(edit, nullptr);
    SetDlgItemTextA(edit, IDC_FILETYPE_HELPER, "C:\\TOOLS\\VIEW.EXE %s");
    SendMessageA(edit, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([edit] { return !IsWindow(edit); }));
    dlgtest::PumpFor(100);
    EXPECT_STREQ(MIME_FindByType("application/octet-stream")->command, "");

    // Closing writes the file types.
    SendMessageA(helpers, WM_COMMAND, IDC_HELPERS_CLOSE, 0);
    ASSERT_TRUE(PumpUntil([] { return HelpersDlg_Window() == nullptr; }));
    EXPECT_FALSE(g_ModalSem.locked);
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_EQ(Ini("Viewers", "application/x-added"), "C:\\TOOLS\\VIEW.EXE %s");
    EXPECT_EQ(Ini("Suffixes", "application/x-added"), ".xad"); // the reader drops the blank
    EXPECT_EQ(Ini("MIME Descriptions", "application/x-added"), "Added Type");

    // Delete takes the type out of the registry and its keys out of the file.
    HelpersDlg_Show(frame);
    helpers = HelpersDlg_Window();
    ASSERT_NE(helpers, nullptr);
    Select(helpers, "Added Type");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(helpers, IDC_HELPERS_DELETE)));
    // Sent, so the deletion is complete on return. The dialog is still open when the file is read,
    // which means deletion updates the file without waiting for Close.
    SendMessageA(helpers, WM_COMMAND, IDC_HELPERS_DELETE, 0);
    EXPECT_EQ(MIME_FindByType("application/x-added"), nullptr);
    EXPECT_EQ(Ini("Suffixes", "application/x-added"), "<none>");
    EXPECT_EQ(SendDlgItemMessageA(helpers, IDC_HELPERS_LIST, LB_FINDSTRINGEXACT, (WPARAM)-1,
                                  (LPARAM) "Added Type"),
              LB_ERR);
}

TEST_F(Helpers, BrowseFillsTheHelperAndStartsNextTimeInTheChosenFolder)
{
    const std::string dir = "C:\\helper programs";
    CreateDirectoryA(dir.c_str(), nullptr);
    filetest::WriteAll(dir + "\\view one.exe", "MZ");
    filetest::WriteAll(dir + "\\two.exe", "MZ");
    HelpersDlg_Show(frame);
    HWND helpers = HelpersDlg_Window();
    ASSERT_NE(helpers, nullptr);
    HWND add = Configure(helpers, IDC_HELPERS_ADD);
    ASSERT_NE(add, nullptr);
    auto browse = [add](const std::string &typed) {
        // The watcher must exist before the click is sent: the file dialog runs inside that
        // SendMessageA, which does not return until something has answered it.
        dlgtest::WhenUp up("Select Helper Application",
                           [&](HWND d) { dlgtest::ChooseFile(d, typed); });
        SendMessageA(add, WM_COMMAND, MAKEWPARAM(IDC_FILETYPE_BROWSE, BN_CLICKED), 0);
        EXPECT_TRUE(up.ran()) << typed;
    };
    browse(dir + "\\view one.exe");
    EXPECT_EQ(ItemText(add, IDC_FILETYPE_HELPER), "\"C:\\helper programs\\view one.exe\" %s");
    // A bare name is taken in the folder of the last choice.
    browse("two.exe");
    // The name two.exe has no blank, but the remembered folder does, so the whole path is still
    // quoted.
    EXPECT_EQ(ItemText(add, IDC_FILETYPE_HELPER), "\"C:\\helper programs\\two.exe\" %s");
    SendMessageA(add, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([add] { return !IsWindow(add); }));
}

TEST_F(Helpers, BuiltInTypesCannotBeDeletedAndASecondOpenReusesTheDialog)
{
    HelpersDlg_Show(frame);
    HWND helpers = HelpersDlg_Window();
    ASSERT_NE(helpers, nullptr);
    MimeType *html = MIME_FindByType("text/html");
    ASSERT_NE(html, nullptr);
    // A presenter is what marks this type as built in for the checks that follow; Edit stays
    // available while Delete does not.
    ASSERT_NE(html->presenter, nullptr);
    Select(helpers, html->description);
    EXPECT_EQ(ItemText(helpers, IDC_HELPERS_NOTE), "Support for this file type is built in");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(helpers, IDC_HELPERS_DELETE)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(helpers, IDC_HELPERS_EDIT)));
    HelpersDlg_Show(frame);
    EXPECT_EQ(HelpersDlg_Window(), helpers);
    EXPECT_TRUE(g_ModalSem.locked);
}

TEST_F(Helpers, LauncherReportsTheCommandLineAsText)
{
    // The percent sequences must come through unchanged, which shows the command line is not used
    // as a format string. The 2000 letters make it 2033 characters long, well past the limit
    // checked at the end.
    std::string line = "C:\\no such dir\\none.exe %s %n %d " + std::string(2000, 'x');
    EXPECT_EQ(App_LaunchProgram(line.c_str()), -1);
    dlgtest::PumpFor(200);
    std::string pending = filetest::Pending();
    // The report may be pending or already on show in the Errors window, so both texts are
    // gathered before searching.
    if (HWND errors = dlgtest::FindByCaption("Errors")) pending += ItemText(errors, 1345);
    EXPECT_NE(pending.find("Could not execute command (error "), std::string::npos) << pending;
    EXPECT_NE(pending.find("): C:\\no such dir\\none.exe %s %n %d xxx"), std::string::npos)
        << pending;
    EXPECT_LT(pending.size(), (size_t)1100);
}

} // namespace
