#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

namespace gleam {

// Real windows on an X server, straight through libxcb. Each window's pixels
// stay in software: Present converts the given area of the window's 24-bit
// surface into a shared-memory image (MIT-SHM) and asks the server to copy
// only that area, without waiting for it; the server's completion event says
// when the memory may be written again. Small areas (a gauge's frame) go in a
// plain PutImage request instead: at that size it costs the server no more
// and spares the program the completion's wakeup. Where shared memory cannot
// be used (a remote display, a server without MIT-SHM) every area goes that
// way. New windows are placed by the window manager; one with an owner is
// transient for it and comes up over its middle.
//
// Waiting is one poll on the X connection, a wake-up descriptor and the
// caller's timeout, so an idle program uses no CPU and a timer costs one
// wakeup per tick. There is no input method: keys arrive as key codes,
// translated through xkbcommon's keymap of the core keyboard.
class TX11Backend : public IBackend {
public:
    // Connects to the display that DISPLAY names; throws ENoDisplay when
    // there is none or it cannot show our windows. Takes the options' X11
    // part; an empty WindowClass leaves WM_CLASS empty.
    explicit TX11Backend(const TBackendOptions& options = {});

    // Up to this many pixels an area goes in a PutImage request (64 KiB).
    static constexpr int64_t SmallAreaPixels = 16384;
    ~TX11Backend() override;
    TX11Backend(const TX11Backend&) = delete;
    TX11Backend& operator=(const TX11Backend&) = delete;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    void SetWindowIcon(TWindowId window, const TIconImage& icon) override;
    // Every size goes into _NET_WM_ICON.
    void SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;
    // Sends only the changed parts (the area when they would cost more).
    void PresentChanged(TWindowId window, const TBitmap& surface, const TRect& area,
                        const std::vector<TRect>& changed) override;
    // The largest shared image a window keeps (8 MiB): a frame with more
    // changed pixels waits for the server once per image full.
    static constexpr size_t MaxImagePixels = size_t(1) << 21;

    int64_t NowMs() override;
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    void Wake() override;

    // Xft.dpi from the root window's resources, rounded to a whole number;
    // 96 when it is not set.
    int32_t ScreenPixelsPerInch() override;
    // The client area's top-left pixel on the root window; one round trip.
    bool WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) override;

    // True once a Present went through shared memory; false before the
    // first Present and where plain PutImage is used.
    bool UsesSharedMemory() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace gleam
