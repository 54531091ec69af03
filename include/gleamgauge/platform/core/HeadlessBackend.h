#pragma once

#include <gleamgauge/Config.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

// A backend without a display, for tests: each window's "screen" is an
// in-memory bitmap that Present copies into, the clock stands still until
// Advance moves it, input is queued by the test, and error boxes are
// recorded instead of shown (unless a test wants the drawn one).
class THeadlessBackend : public IBackend {
public:
    struct TWindowState {
        TWindowOptions Options;
        bool Visible = false;
        TIconImage Icon;
        std::vector<TIconImage> Icons;  // the sizes SetWindowIcons gave
        std::vector<TTaskbarProgress> Taskbar;  // what SetTaskbarProgress gave, in order
        TBitmap Screen;   // what has been presented so far
        int Presents = 0; // how many Present calls reached it
        std::vector<TRect> PresentedAreas;
        std::vector<int64_t> PresentTimes;  // the manual clock at each Present
        // What each PresentChanged said had changed; only that is copied.
        std::vector<std::vector<TRect>> ChangedAreas;
    };

    THeadlessBackend();
    ~THeadlessBackend() override;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    // Kept in the window's Options.PixelsPerInch.
    void SetWindowPixelsPerInch(TWindowId window, int32_t pixelsPerInch) override;
    void SetWindowIcon(TWindowId window, const TIconImage& icon) override;
    void SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) override;
    void SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;
    void PresentChanged(TWindowId window, const TBitmap& surface, const TRect& area,
                        const std::vector<TRect>& changed) override;
    // 0 unless a test sets a frame: then presents are merged per frame of the manual clock.
    int32_t FrameIntervalMs() override { return FFrameInterval; }
    void SetFrameInterval(int32_t ms) { FFrameInterval = ms; }
    int64_t NowMs() override { return FNow; }
    // Never blocks: returns the next queued event, or false (the clock does not move).
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    // Safe from any thread; counts, as WaitEvent never blocks anyway.
    void Wake() override { FWakes.fetch_add(1, std::memory_order_relaxed); }
    int Wakes() const { return FWakes.load(std::memory_order_relaxed); }
    // Records the box's title and text and returns at once, unless a test
    // asks for the drawn box (SetDrawnMessageBoxes): then it is a window of
    // this backend, and the test posts the events that dismiss it.
    bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) override;
    bool PrefersNativeMessageBox() override { return !FDrawnMessageBoxes; }
    void SetDrawnMessageBoxes(bool value) { FDrawnMessageBoxes = value; }
    int32_t ScreenPixelsPerInch() override { return FPixelsPerInch; }

    // The density the screen reports, 96 unless a test sets another.
    void SetScreenPixelsPerInch(int32_t value) { FPixelsPerInch = value; }
    // The manual clock.
    void Advance(int64_t ms) { FNow += ms; }
    void Post(const TBackendEvent& event) { FEvents.push_back(event); }
    // Convenience input for tests, in client coordinates of `window`: a
    // left-button MouseDown and MouseUp at one point; a KeyDown and KeyUp.
    void Click(TWindowId window, int32_t x, int32_t y);
    void PressKey(TWindowId window, TKey key);
    size_t PendingEvents() const { return FEvents.size(); }

    // Null for a window that does not exist (any more).
    TWindowState* Window(TWindowId window);
    // The most recently created window that still exists, or 0.
    TWindowId LastWindow() const;
    // The texts of the message boxes shown so far, and their titles.
    const std::vector<std::string>& MessageBoxes() const { return FMessageBoxes; }
    const std::vector<std::string>& MessageBoxTitles() const { return FMessageBoxTitles; }
    void ClearMessageBoxes() {
        FMessageBoxes.clear();
        FMessageBoxTitles.clear();
    }

private:
    int64_t FNow = 0;
    std::atomic<int> FWakes{0};
    int32_t FFrameInterval = 0;
    int32_t FPixelsPerInch = 96;
    bool FDrawnMessageBoxes = false;
    TWindowId FNextId = 1;
    std::map<TWindowId, std::unique_ptr<TWindowState>> FWindows;
    std::deque<TBackendEvent> FEvents;
    std::vector<std::string> FMessageBoxes;
    std::vector<std::string> FMessageBoxTitles;
};

}  // namespace gleam
