#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/core/Properties.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

// Mixes Percent per cent of Color into Base, channel by channel, and returns
// a direct colour. The factor is round(Percent x 2.56) kept in 8 bits, so a
// Percent of 100 gives Base itself.
TColor BlendColor(TColor Color, TColor Base, uint8_t Percent);

// Paints one glossy rectangle of (Right - Left - 1) x (Bottom - Top - 1)
// pixels with its top-left pixel at (Left, Top): an upper light band over a
// darker lower band, shaded toward the left and right ends. Track true gives
// the grey track (Color unused), false the fill in Color. Nothing is drawn
// when the width is 0 or less or the height 1 or less.
void DrawGloss(TCanvas& Canvas, const TRect& Rect, TColor Color, bool Track);

// Tints the bitmap in place with the marquee band: Size per cent of the
// bitmap's width long, starting at column Rect.Left (which may be negative),
// with feathered ends of Fade per cent of the band each. Every row of the
// covered columns is tinted; columns outside the bitmap are skipped.
void DrawMarqueeBand(TBitmap& Bitmap, const TRect& Rect, TColor Color, uint8_t Size, uint8_t Fade);

// Which way the gauge fills: goHorizontal from the left, goVertical from the
// bottom (Inverted: from the right, or from the top).
enum class TGaugeOrientation : uint8_t { goHorizontal, goVertical };
constexpr TGaugeOrientation goHorizontal = TGaugeOrientation::goHorizontal;
constexpr TGaugeOrientation goVertical = TGaugeOrientation::goVertical;

// What the fill and the marquee band say about the work: gsNormal in the
// gauge's Color, gsPaused in yellow, gsError in red.
enum class TGaugeState : uint8_t { gsNormal, gsPaused, gsError };
constexpr TGaugeState gsNormal = TGaugeState::gsNormal;
constexpr TGaugeState gsPaused = TGaugeState::gsPaused;
constexpr TGaugeState gsError = TGaugeState::gsError;

// The fill colours of the paused and the error state.
constexpr TColor GaugePausedColor = clYellow;
constexpr TColor GaugeErrorColor = clRed;
// The track's and the frame's own greys: TrackColor clSilver draws the
// track's gloss in its usual greys, FrameColor 0xA0A0A0 the usual outline.
constexpr TColor GaugeTrackColor = clSilver;
constexpr TColor GaugeFrameColor = TColor(0xA0A0A0);

// A glossy progress gauge that paints itself: a grey frame with softened
// corners, a grey track, a fill in Color for Position within Min .. Max, an
// optional centred text, and a marquee mode in which a translucent band
// sweeps across, driven by the gauge's own timer.
//
// On a window the gauge paints itself. A gauge without a parent window
// (offscreen) paints nothing, visible or not: its setters only store, and
// RenderGauge (gauge/GaugeRenderer.h) draws it into any pixel buffer. A
// hidden gauge on a window paints nothing either.
//
// Repaint policy of the setters (paint now = the paint hook runs inside the
// setter; invalidate = a deferred paint):
//   AltMode                     store, invalidate (also when unchanged)
//   Marquee                     store, enable the timer accordingly, paint now (always)
//   MarqueeFade, MarqueeSize    store, paint now (always)
//   MarqueeSpeed                store, set the timer's interval; no repaint
//   Max, Min                    if different: store, paint now (Position is not re-clamped)
//   Percentage, ShowPosText,
//   PosTextPrefix/Suffix        if different: store, paint now
//   Position                    if different: store clamped to Max, else Min, else the value; paint now
//   Color (inherited)           if different: store, invalidate
//   Orientation, Inverted,
//   State, PosTextFormat,
//   PosTextContrast             if different: store, paint now
//   TrackColor, FrameColor,
//   MarqueeColor                if different: store, invalidate
//   Enabled (inherited)         if different: store, invalidate; disabled, the
//                               fill and band are drawn in the grey of their
//                               colour's luma and the text in clGrayText
//
// OnChange runs after a write has changed Position, Min or Max (after the
// repaint), never for a write that changes nothing and never while the
// gauge is being read from a stored form.
//
// A vertical or inverted gauge is the horizontal image of the transposed
// size turned into place: a counter-clockwise quarter turn for goVertical
// (the left end goes to the bottom, the light top band to the left; the
// frame's light top edge becomes its left edge), mirrored first for
// Inverted. The text is drawn afterwards, upright and centred.
class TGleamGauge : public TGraphicControl {
public:
    explicit TGleamGauge(TComponent* AOwner);
    ~TGleamGauge() override;

    bool AltMode() const { return FAltMode; }
    void SetAltMode(bool Value);
    bool Marquee() const { return FMarquee; }
    void SetMarquee(bool Value);
    uint8_t MarqueeSize() const { return FMarqueeSize; }
    void SetMarqueeSize(uint8_t Value);
    uint8_t MarqueeFade() const { return FMarqueeFade; }
    void SetMarqueeFade(uint8_t Value);
    uint8_t MarqueeSpeed() const { return FMarqueeSpeed; }
    void SetMarqueeSpeed(uint8_t Value);
    int32_t Max() const { return FMax; }
    void SetMax(int32_t Value);
    int32_t Min() const { return FMin; }
    void SetMin(int32_t Value);
    bool Percentage() const { return FPercentage; }
    void SetPercentage(bool Value);
    int32_t Position() const { return FPosition; }
    void SetPosition(int32_t Value);
    const std::string& PosTextPrefix() const { return FPosTextPrefix; }
    void SetPosTextPrefix(const std::string& Value);
    const std::string& PosTextSuffix() const { return FPosTextSuffix; }
    void SetPosTextSuffix(const std::string& Value);
    bool ShowPosText() const { return FShowPosText; }
    void SetShowPosText(bool Value);
    TGaugeOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TGaugeOrientation Value);
    bool Inverted() const { return FInverted; }
    void SetInverted(bool Value);
    TGaugeState State() const { return FState; }
    void SetState(TGaugeState Value);
    // The text as a pattern: %p the percentage (the number only), %v the
    // position, %m Max, %n Min, %% one percent sign; any other character,
    // also a % before another letter, stands for itself. Empty: the prefix,
    // the number and the suffix.
    const std::string& PosTextFormat() const { return FPosTextFormat; }
    void SetPosTextFormat(const std::string& Value);
    // True: the text is in the font's colour where it lies over the track and
    // in black or white, whichever stands out more from the fill, where it
    // lies over the fill, split exactly at the fill's edge.
    bool PosTextContrast() const { return FPosTextContrast; }
    void SetPosTextContrast(bool Value);
    // The track's gloss is its grey shades mapped onto TrackColor: each shade
    // s below 192 becomes s x c / 192 per channel c, each one above it
    // c + (s - 192) x (255 - c) / 63, so clSilver keeps them as they are.
    TColor TrackColor() const { return FTrackColor; }
    void SetTrackColor(TColor Value);
    // The outline's colour (the left, right and bottom edges; the light top
    // edge and the corners keep theirs).
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor Value);
    // The marquee band's colour; clNone (the default): the fill's colour.
    // A state other than gsNormal always gives the band its colour.
    TColor MarqueeColor() const { return FMarqueeColor; }
    void SetMarqueeColor(TColor Value);

    TNotifyEvent OnChange;

    // Writes Position + APos through the Position setter; the sum saturates
    // at the 32-bit range instead of wrapping.
    void AddPosition(int32_t APos);

    // Renders the complete Width x Height image with its top-left corner at
    // (x, y) on Canvas. The image always reflects the gauge's own Position,
    // Min and Max; Pos and Max are accepted for callers that pass them.
    void Draw(TCanvas& Canvas, int32_t x, int32_t y, int32_t Pos, int32_t Max) const;

    // The marquee timer's handler: advances the phase and invalidates.
    void TimerTick(TComponent* Sender);
    // Advances the phase as Ticks timer ticks would, for a gauge driven by
    // the caller's own clock (see MarqueeTicksBetween), and invalidates once.
    // Whole cycles of MarqueeSize + 100 ticks are skipped, so any count is
    // cheap. Nothing happens for Ticks <= 0.
    void AdvanceMarquee(int64_t Ticks);

    // The marquee phase, in per cent of the width: where the band's right end lies.
    int32_t MarqueePhase() const { return FMarqueeP; }
    const TTimer& MarqueeTimer() const { return *FTimer; }

    // The text the gauge shows when ShowPosText is true: the prefix, the
    // position or percentage, the suffix, or PosTextFormat expanded.
    std::string PosText() const;

    // A progress bar for assistive technologies: named by AccessibleName,
    // else by its shown text, else not at all; its value is Position within
    // Min .. Max; busy in marquee mode, where the position does not move.
    TAccessibleDescription AccessibleDescription() const override;

    // While its window cannot be seen the marquee timer is suspended: no
    // ticks, no wakeups. Seen again, the phase moves on by the ticks that
    // fell due meanwhile (AdvanceMarquee), so it shows what a running timer
    // would have shown, and the timer goes on on its own grid.
    void WindowObscuredChanged(bool obscured) override;

protected:
    void Paint() override;
    void FontChanged() override;

private:
    TTimer* FTimer;
    bool FAltMode;
    int32_t FMax;
    int32_t FMin;
    bool FMarquee;
    int32_t FMarqueeP;
    uint8_t FMarqueeSize;
    uint8_t FMarqueeFade;
    uint8_t FMarqueeSpeed;
    bool FPercentage;
    int32_t FPosition;
    std::string FPosTextPrefix;
    std::string FPosTextSuffix;
    bool FShowPosText;
    TGaugeOrientation FOrientation;
    bool FInverted;
    TGaugeState FState;
    std::string FPosTextFormat;
    bool FPosTextContrast;
    TColor FTrackColor;
    TColor FFrameColor;
    TColor FMarqueeColor;

    // The colour the fill and the band are drawn in.
    TColor FillColor() const;
    TColor BandColor() const;
    // OnChange, unless the gauge is being loaded.
    void Changed();
};

// The gauge's published properties in their published order, after the
// bounds: Anchors, Marquee, MarqueeSize, MarqueeFade, MarqueeSpeed, Max, Min,
// AltMode, Percentage, Position, PosTextPrefix, PosTextSuffix, ShowPosText,
// Color, Align, Font, ParentShowHint, ShowHint, Visible and the mouse events;
// then Orientation (goHorizontal), Inverted (False), State (gsNormal),
// PosTextFormat, PosTextContrast (False), TrackColor (clSilver), FrameColor
// ($00A0A0A0), MarqueeColor (clNone), Enabled (True), Hint and OnChange.
const TPropertyTable& GleamGaugeProperties();

}  // namespace gleam
