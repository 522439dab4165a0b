// Sounds opened from file URLs, loaded into players and played through the
// wave output under Wine. Run by sound_test.sh twice: with a clocked
// PulseAudio sink whose output is captured (SoundDevice.*), and with no
// sound service at all (NoDevice.*).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "../protocols/file_test_util.h"
#include "../ui/dialog_util.h"
#include "media/sound.h"
#include "resources/dlgids.h"
#include "ui/errwin.h"

namespace {

using filetest::ReadAll;
using filetest::WinPath;

std::string TempDir()
{
    // Callers append a bare file name to the result, so it has to end in a separator.
    return filetest::TempSubdir("corvex_sound");
}

void Put32(std::string &s, uint32_t v)
{
    // Highest byte first, as AU headers need: 24 is written as 00 00 00 18.
    for (int i = 3; i >= 0; i--) s += (char)(v >> (8 * i));
}

// A big-endian AU file of a square wave at full loudness: 8-bit linear or
// 16-bit linear samples.
std::string WriteAU(const std::string &name, uint32_t rate, uint32_t channels, int bits,
                    double seconds)
{
    std::string f = ".snd";
    // A fraction of a frame is dropped, so the size written in the header agrees with the loop
    // below.
    uint32_t frames = (uint32_t)(rate * seconds);
    uint32_t bytes = frames * channels * (bits / 8);
    // The data offset: four bytes of magic and five 32-bit words make 24.
    Put32(f, 24);
    Put32(f, bytes);
    Put32(f, bits == 8 ? 2 : 3);
    Put32(f, rate);
    Put32(f, channels);
    for (uint32_t i = 0; i < frames; i++) {
        // i * 880 / rate numbers the half periods of a 440 Hz wave, and even ones are high. At
        // 8000 Hz frames 0 to 9 give 0 and frame 10 gives 1, where the sign flips.
        bool high = (i * 440 * 2 / rate) % 2 == 0;
        for (uint32_t c = 0; c < channels; c++) {
            if (bits == 8) f += (char)(high ? 100 : -100);
            else {
                int16_t v = high ? 20000 : -20000;
                f += (char)(v >> 8);
                f += (char)v;
            }
        }
    }
    std::string path = TempDir() + name;
    filetest::WriteAll(path, f);
    return path;
}

std::string ErrorsOf(LoadContext *context)
{
    // A context without a record or an errors window gives an empty string, so tests can poll this
    // until a message turns up.
    WindowRecord *record = Win_FromContext(context);
    if (!record || !record->errorsWindow) return "";
    return dlgtest::ItemText(record->errorsWindow, IDC_ERRORS_TEXT);
}

class Sounds : public filetest::BrowserEnv {
protected:
    void TearDown() override
    {
        // Players go first, while the browser environment they were opened from still exists.
        Sound_DestroyAll();
        BrowserEnv::TearDown();
    }
    // Opens the file's URL in the browser window; the new player or none.
    SoundObject *Open(const std::string &path)
    {
        // A new player is recognised by the count going up and is taken from the end of the list.
        // A URL that is already open therefore gives nullptr too, as does a refused file, which
        // uses up the whole 1000 ms wait.
        int before = Sound_Count();
        Nav_LoadURL(win, filetest::FileURL(path).c_str(), 1, 0, 0, 0, nullptr, 0, nullptr);
        Settle();
        dlgtest::PumpUntil([&] { return Sound_Count() > before; }, 1000);
        return Sound_Count() > before ? Sound_At(Sound_Count() - 1) : nullptr;
    }
    static void Click(SoundObject *s, int id)
    {
        // Sent, not posted: the handler has finished when this returns, so tests can check the
        // player's state on the next line.
        SendMessageA(s->dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     (LPARAM)GetDlgItem(s->dialog, id));
    }
    static void Scroll(SoundObject *s, int code, int position = 0)
    {
        // Only notifies the dialog, as the control would; moving the bar is left to the player's
        // own handler.
        SendMessageA(s->dialog, WM_HSCROLL, MAKEWPARAM(code, position), (LPARAM)s->positionBar);
    }
    static int Bar(SoundObject *s) { return GetScrollPos(s->positionBar, SB_CTL); }
    static std::string Position(SoundObject *s) { return dlgtest::Text(s->positionText); }
    // The device is held only while sound is going out, so a paused or stopped player counts as
    // not playing.
    static bool Playing(SoundObject *s) { return s->device != nullptr; }
};

// Two empty fixtures give the tests two suite names, so a run can be filtered to those that suit
// its sound setup.
class SoundDevice : public Sounds {};
class NoDevice : public Sounds {};

// The capture of the sink: 16-bit stereo at 44.1 kHz, growing while it runs.
struct Capture {
    std::string path;
    // The size of the capture file at construction. Output of earlier tests lies before it and is
    // skipped, so a Capture has to be made before the sound is opened.
    size_t start = 0;
    Capture()
    {
        const char *p = getenv("SOUND_CAPTURE");
        if (p) path = WinPath(p);
        start = ReadAll(path).size();
    }
    // Seconds between the first and last loud sample written since start,
    // once the sink has stopped adding to them.
    double LoudSeconds()
    {
        // Stays -1 when nothing loud is ever captured, which no expected duration can match.
        double seconds = -1;
        size_t lastSize = 0;
        DWORD stable = GetTickCount();
        dlgtest::PumpUntil([&] {
            std::string data = ReadAll(path);
            // Growth restarts the quiet timer; 1500 ms without any ends the wait even if no sound
            // was found.
            if (data.size() != lastSize) {
                lastSize = data.size();
                stable = GetTickCount();
            }
            const int16_t *v = (const int16_t *)(data.data() + start);
            size_t n = data.size() > start ? (data.size() - start) / 2 : 0;
            long first = -1, last = -1;
            for (size_t i = 0; i < n; i++) {
                // The test wave swings to 20000 either way, so 4000 is well clear of silence and
                // faint noise.
                if (abs(v[i]) > 4000) {
                    if (first < 0) first = (long)i;
                    last = (long)i;
                }
            }
            // The indexes count single 16-bit values, two to a stereo frame: a distance of 88200
            // is 44100 frames, or 1.0 second.
            if (first >= 0) seconds = (last - first) / 2 / 44100.0;
            // Done once 300 ms of output follow the sound or nothing comes.
            bool tail = last >= 0 && (long)n - last > 2 * 44100 * 3 / 10;
            return tail || GetTickCount() - stable > 1500;
        }, 8000);
        return seconds;
    }
};

TEST_F(SoundDevice, PlaysTheWholeSoundInRealTime)
{
    Capture capture;
    ASSERT_FALSE(capture.path.empty());
    std::string path = WriteAU("one.au", 8000, 1, 16, 1.0);
    // Taken before opening, since the player starts by itself; a later reading would miss part of
    // the playing time.
    DWORD started = GetTickCount();
    SoundObject *s = Open(path);
    ASSERT_NE(s, nullptr);
    dlgtest::Shot(s->dialog, "sound_player");
    EXPECT_EQ(dlgtest::ItemText(s->dialog, IDC_SOUND_LENGTH), "1.0 seconds");
    EXPECT_EQ(s->length, 10);
    EXPECT_EQ(s->format->nAvgBytesPerSec, 16000u);
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return Playing(s); }, 3000));
    // The position advances while it plays.
    EXPECT_TRUE(dlgtest::PumpUntil([&] { return Bar(s) > 0 && Bar(s) < 10; }, 3000));
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return !Playing(s); }, 5000));
    // The lower bound is 20 ms short of the sound's second because the tick count is coarse. The
    // upper one leaves room for loading and starting the device.
    DWORD took = GetTickCount() - started;
    // Played at the sink's pace, not faster.
    EXPECT_GE(took, 980u);
    EXPECT_LT(took, 4000u);
    EXPECT_EQ(Position(s), "1.0 second");
    EXPECT_EQ(Bar(s), 10);
    double loud = capture.LoudSeconds();
    EXPECT_NEAR(loud, 1.0, 0.05) << "captured " << loud << " s";
    // Played to the end, Play starts again from 0.
    Click(s, IDC_SOUND_PLAY);
    // The bar stood at 10, the very end, so Play has to rewind first or there would be nothing
    // left to play.
    EXPECT_TRUE(Playing(s));
    EXPECT_EQ(s->startPosition, 0);
    EXPECT_EQ(Bar(s), 0);
    // The same URL again brings the player forward and loads nothing.
    Nav_LoadURL(win, filetest::FileURL(path).c_str(), 1, 0, 0, 0, nullptr, 0, nullptr);
    Settle();
    EXPECT_EQ(Sound_Count(), 1);
}

TEST_F(SoundDevice, StopResetsAndItsOwnEndChangesNothing)
{
    SoundObject *s = Open(WriteAU("stop.au", 11025, 2, 8, 2.0));
    ASSERT_NE(s, nullptr);
    // Waits until the bar has left 0, or the reset to 0 checked below would prove nothing.
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return Playing(s) && Bar(s) >= 2; }, 4000));
    Click(s, IDC_SOUND_STOP);
    // The device is given up within the click, while the end-of-buffer message is still queued.
    // stoppedByUser stays set until that message is handled.
    EXPECT_FALSE(Playing(s));
    EXPECT_EQ(Position(s), "0.0 second");
    EXPECT_EQ(Bar(s), 0);
    // The reset's end-of-buffer arrives and is only taken as the stop's.
    EXPECT_TRUE(dlgtest::PumpUntil([&] { return s->stoppedByUser == 0; }, 2000));
    dlgtest::PumpFor(200);
    // A natural end leaves the position at the sound's length, so a stop's end taken for one would
    // show here as 2.0.
    EXPECT_EQ(Position(s), "0.0 second");
    EXPECT_EQ(Bar(s), 0);
    // Pause at 0 does nothing.
    Click(s, IDC_SOUND_PAUSE);
    EXPECT_FALSE(Playing(s));
    EXPECT_EQ(s->paused, 0);
}

TEST_F(SoundDevice, PauseKeepsThePositionAndResumesThere)
{
    SoundObject *s = Open(WriteAU("pause.au", 22050, 1, 16, 3.0));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return Playing(s) && Bar(s) >= 5; }, 5000));
    Click(s, IDC_SOUND_PAUSE);
    EXPECT_FALSE(Playing(s));
    EXPECT_EQ(s->paused, 1);
    int at = Bar(s);
    // Long enough for four tenths to pass, so a position still running would be noticed.
    dlgtest::PumpFor(400);
    EXPECT_EQ(Bar(s), at);
    Click(s, IDC_SOUND_PAUSE);
    ASSERT_TRUE(Playing(s));
    EXPECT_EQ(s->startPosition, at);
    // Resuming plays from inside the player's copy of the samples. This file has 132300 bytes and
    // a length of 30, so a pause at 5 gives byte 22050, rounded up to 22052, and leaves 110248
    // bytes to play.
    uint32_t offset = (uint32_t)((uint8_t *)s->header->lpData - s->samplesCopy);
    EXPECT_EQ(offset, Sound_OffsetForPosition(&s->file, at, s->length));
    EXPECT_EQ(offset % 4, 0u);
    EXPECT_EQ(s->header->dwBufferLength, Sound_PlayableBytes(&s->file) - offset);
}

TEST_F(SoundDevice, ScrollingStopsAndRestartsWhereTheBarIs)
{
    SoundObject *s = Open(WriteAU("scroll.au", 8000, 1, 8, 4.0));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return Playing(s); }, 3000));
    int before = Bar(s);
    Scroll(s, SB_PAGERIGHT);
    EXPECT_FALSE(Playing(s));
    // At least, not exactly: the sound may have moved on between reading the bar and the page
    // step.
    EXPECT_GE(Bar(s), before + 10);
    int moved = Bar(s);
    Scroll(s, SB_ENDSCROLL);
    ASSERT_TRUE(Playing(s));
    EXPECT_EQ(s->startPosition, moved);
    // Dragging the thumb, released at 30.
    Scroll(s, SB_THUMBTRACK, 25);
    // Each track message sets the position at once and the text follows it: 30 tenths read as 3.0.
    Scroll(s, SB_THUMBTRACK, 30);
    EXPECT_FALSE(Playing(s));
    EXPECT_EQ(Position(s), "3.0 second");
    Scroll(s, SB_ENDSCROLL);
    ASSERT_TRUE(Playing(s));
    EXPECT_EQ(s->startPosition, 30);
    // Scrolling while paused arms the resume: the next Pause plays.
    Click(s, IDC_SOUND_PAUSE);
    ASSERT_EQ(s->paused, 1);
    Scroll(s, SB_LINELEFT);
    // The end of a scroll restarts a sound that was playing, but a paused one only notes that the
    // bar was moved.
    Scroll(s, SB_ENDSCROLL);
    EXPECT_EQ(s->resumeAfterScroll, 1);
    int line = Bar(s);
    Click(s, IDC_SOUND_PAUSE);
    ASSERT_TRUE(Playing(s));
    // The resume has to use the bar's new place, not the position where the pause was made.
    EXPECT_EQ(s->startPosition, line);
}

TEST_F(SoundDevice, TwoPlayersGetTheirOwnEnds)
{
    SoundObject *a = Open(WriteAU("short.au", 8000, 1, 8, 0.5));
    SoundObject *b = Open(WriteAU("long.au", 8000, 1, 8, 1.5));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both must be playing at the same moment, otherwise an end message sent to the wrong player
    // could go unnoticed.
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return Playing(a) && Playing(b); }, 3000));
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return !Playing(a); }, 3000));
    EXPECT_EQ(Position(a), "0.5 second");
    EXPECT_TRUE(Playing(b)) << "the first end went to the second player";
    ASSERT_TRUE(dlgtest::PumpUntil([&] { return !Playing(b); }, 4000));
    EXPECT_EQ(Position(b), "1.5 second");
    EXPECT_EQ(Bar(b), 15);
}

TEST_F(SoundDevice, SaveAsCopiesTheFileAndReportsFailure)
{
    std::string path = WriteAU("save.au", 8000, 1, 8, 0.3);
    SoundObject *s = Open(path);
    ASSERT_NE(s, nullptr);
    // A name typed without a suffix gets .AU; one that already has it, in either case, is kept as
    // typed.
    struct Case {
        std::string typed;
        int filter;
        std::string written;
    } cases[] = {
        {TempDir() + "copy", 0, TempDir() + "copy.AU"},
        {TempDir() + "kept.au", 0, TempDir() + "kept.au"},
        {TempDir() + "upper.AU", 0, TempDir() + "upper.AU"},
    };
    for (const Case &c : cases) {
        // Removes what an earlier run left, which could otherwise pass for a fresh copy or raise
        // an overwrite question.
        DeleteFileA(c.written.c_str());
        // Save As blocks this thread in a modal dialog, so the answer has to come from a second
        // thread that is started first.
        std::thread answer(dlgtest::AnswerSaveAs, c.typed, c.filter);
        SoundPlayer_SaveAs(s->dialog);
        answer.join();
        EXPECT_EQ(ReadAll(c.written), ReadAll(path)) << c.written;
        if (c.filter == 0 && c.written != c.typed) {
            EXPECT_FALSE(filetest::Exists(c.typed));
        }
    }
    // The sound's own file gone: the copy fails and says so.
    DeleteFileA(path.c_str());
    std::thread answer(dlgtest::AnswerSaveAs, TempDir() + "lost.au", 0);
    // The copy is made from the file on disk, not from the loaded samples, so it fails although
    // the player is still open.
    SoundPlayer_SaveAs(s->dialog);
    answer.join();
    std::string errors;
    dlgtest::PumpUntil([&] { return !(errors = ErrorsOf(s->playerWindow)).empty(); }, 3000);
    EXPECT_NE(errors.find("Unable to save"), std::string::npos) << errors;
    EXPECT_NE(errors.find("lost.au"), std::string::npos) << errors;
}

TEST_F(SoundDevice, BrokenFilesAreRefused)
{
    // Everything but the data offset is in order, and the eight data bytes are present, so the
    // offset alone must get the file refused.
    std::string f = ".snd";
    Put32(f, 20); // a data offset inside the header
    Put32(f, 8);
    Put32(f, 3);
    Put32(f, 8000);
    Put32(f, 1);
    std::string path = TempDir() + "broken.au";
    filetest::WriteAll(path, f + std::string(8, '\0'));
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_EQ(Sound_Count(), 0);
    EXPECT_NE(filetest::Pending().find("This sound file is corrupt"), std::string::npos)
        << filetest::Pending();
}

TEST_F(NoDevice, NoDeviceIsToldOnce)
{
    ASSERT_EQ(waveOutGetNumDevs(), 0u) << "run without a sound service";
    std::string path = WriteAU("nodev.au", 8000, 1, 8, 0.5);
    EXPECT_EQ(Open(path), nullptr);
    // The second attempt fails in the same way but must add no message, as the count at the end
    // checks.
    EXPECT_EQ(Open(path), nullptr);
    // A player opened all the same (its device gone since) does not tell
    // it again, nor does its Play.
    SoundObject *s = (SoundObject *)Mem_Calloc(1, sizeof(SoundObject));
    s->fileName = (char *)Mem_Calloc(1, SOUND_NAME_SIZE);
    Str_Copy(s->fileName, path.c_str(), SOUND_NAME_SIZE - 1);
    s->keepFile = 1;
    s->file.kind = SOUND_KIND_AU;
    ASSERT_EQ(Sound_LoadAU(s, "file:///nodev.au"), 1);
    ASSERT_NE(s->dialog, nullptr);
    // Gives the automatic start time to be tried and to fail before the state is checked.
    dlgtest::PumpFor(300);
    EXPECT_FALSE(Playing(s));
    Click(s, IDC_SOUND_PLAY);
    EXPECT_FALSE(Playing(s));
    // A message may land in the pending list or in either window's errors, so all three are joined
    // before counting.
    std::string all = filetest::Pending() + ErrorsOf(win) + ErrorsOf(s->playerWindow);
    EXPECT_EQ(filetest::CountOf(all.c_str(), "There is no sound device"), 1) << all;
    DestroyWindow(s->dialog);
}

} // namespace
