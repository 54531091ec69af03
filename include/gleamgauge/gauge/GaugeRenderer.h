#pragma once

// Offscreen rendering: a gauge's image in the caller's own pixel buffer, for
// programs that draw with another toolkit (an SDL texture, an ImGui image, a
// framebuffer) and never open one of the platform's windows.
//
// The gauge used this way is an ordinary TGleamGauge without a parent
// window, whose setters store their values and paint nothing:
//
//     TGleamGauge gauge(nullptr);    // no owner, no parent window
//     gauge.SetBounds(0, 0, 273, 17);
//     gauge.SetPosition(25);
//     RenderGauge(gauge, buffer, 10, 10);
//
// Its own timer ticks only inside the platform's message loop on the GUI
// thread, so elsewhere the marquee follows the caller's clock through
// AdvanceMarquee (see MarqueeTicksBetween). Any thread may use an offscreen
// gauge, one thread at a time: a pool of workers can render thumbnails, each
// with gauges of its own.

#include <gleamgauge/Config.h>

#include <cstddef>
#include <cstdint>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>  // TPixelLayout, TPixelBuffer

namespace gleam {

// Writes the gauge's whole image, Width x Height pixels, with its top-left
// pixel at (X, Y) of Target, exactly the pixels the gauge paints on a window;
// whatever lies outside Target is cut off (X and Y may be negative or beyond
// the buffer), and Target's other pixels are left alone. Nothing is written
// for a gauge of width or height 0 or less. The gauge's Visible and parent do
// not matter. Throws EInvalidOperation for a buffer that cannot hold its own
// size (no pixels, a negative size, or |Stride| < Width x BytesPerPixel), and
// the platform's exceptions when drawing fails.
void RenderGauge(const TGleamGauge& Gauge, const TPixelBuffer& Target, int32_t X, int32_t Y);

// How many marquee ticks a gauge with MarqueeSpeed Speed gets between two
// readings of the caller's millisecond clock: the ticks due at the
// multiples of Speed in (FromMs, ToMs]. 0 when Speed is 0 (no ticks, as the
// timer gives none) or ToMs <= FromMs. Summed over consecutive readings it
// never drifts: every whole multiple is counted once.
//
//     gauge.AdvanceMarquee(MarqueeTicksBetween(lastMs, nowMs, gauge.MarqueeSpeed()));
//     lastMs = nowMs;
int64_t MarqueeTicksBetween(int64_t FromMs, int64_t ToMs, uint8_t Speed);

}  // namespace gleam
