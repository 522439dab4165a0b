// The browser window of the image viewer tests and the viewers its loads
// open.
#ifndef CORVEX_TESTS_MEDIA_VIEWER_UTIL_H
#define CORVEX_TESTS_MEDIA_VIEWER_UTIL_H

#include <string>

#include "../protocols/file_test_util.h"
#include "../ui/dialog_util.h"
#include "media/viewer.h"

namespace viewertest {

class ViewerEnv : public filetest::BrowserEnv {
protected:
    void SetUp() override
    {
        BrowserEnv::SetUp();
        g_App.windowsMajor = 4; // as start-up records it: bars have pages
    }
    void TearDown() override
    {
        ImageViewer_DestroyAll();
        BrowserEnv::TearDown();
    }
    // Loads the file's URL in the window; the viewer it opened within the
    // deadline, or none.
    ImageViewer *OpenViewer(const std::string &path, DWORD ms = 5000)
    {
        int before = ImageViewer_Count();
        Nav_LoadURL(win, filetest::FileURL(path).c_str(), 1, 0, 0, 0, nullptr, 0, nullptr);
        Settle();
        dlgtest::PumpUntil([&] { return ImageViewer_Count() > before; }, ms);
        return ImageViewer_Count() > before ? ImageViewer_At(ImageViewer_Count() - 1) : nullptr;
    }
};

} // namespace viewertest

#endif
