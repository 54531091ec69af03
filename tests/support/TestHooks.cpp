/*
 * Forwards each switch straight to process-wide state in the application, the bitmap class or the
 * font engine, so a setting outlasts the call and the test that made it; timer availability is
 * just a limit of -1 or 0.
 */
#include "support/TestHooks.h"

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/FontEngine.h>

namespace gleam {

void TTestHooks::SetTimersAvailable(bool available) { Application.SetTimerLimit(available ? -1 : 0); }

void TTestHooks::SetTimerLimit(int limit) { Application.SetTimerLimit(limit); }

void TTestHooks::ResetApplication() { Application.Reset(); }

void TTestHooks::AddWindow(IAppWindow* window) { Application.AddWindow(window); }

void TTestHooks::FailAllocations(int count, int skip) { TBitmap::FailAllocations(count, skip); }

void TTestHooks::SetDefaultRowOrder(TRowOrder order) { TBitmap::SetDefaultRowOrder(order); }

void TTestHooks::SetFontsAvailable(bool available) { TFontEngine::Instance().SetFontsAvailable(available); }

}  // namespace gleam
