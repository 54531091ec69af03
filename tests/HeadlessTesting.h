#pragma once

// A fresh application on the headless backend for every test, and a small
// control that paints itself in one colour and writes what happens to it
// into a log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include "support/TestHooks.h"

namespace gleam::testing {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        TTestHooks::ResetApplication();
        Application.SetBackend(&Backend);
    }
    // Runs while Backend still exists, so windows leave it properly.
    void TearDown() override { TTestHooks::ResetApplication(); }

    THeadlessBackend Backend;
    std::vector<std::string> Log;
};

// Fills its whole area in Fill; logs "<Name>.paint" and its input.
class TFillControl : public TGraphicControl {
public:
    TFillControl(TComponent* AOwner, std::vector<std::string>* log, TColor fill)
        : TGraphicControl(AOwner), Fill(fill), FLog(log) {}

    TColor Fill;
    bool Focusable = false;

    void MouseDown(TMouseButton, TShiftState, int32_t x, int32_t y) override { Write("down", x, y); }
    void MouseMove(TShiftState, int32_t x, int32_t y) override { Write("move", x, y); }
    void MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) override { Write("up", x, y); }
    void MouseEnter() override { Write("enter"); }
    void MouseLeave() override { Write("leave"); }
    void KeyDown(TKey, TShiftState) override { Write("key"); }
    void DoEnter() override { Write("focus"); }
    void DoExit() override { Write("blur"); }
    bool CanFocus() const override { return Focusable; }

protected:
    void Paint() override {
        Write("paint");
        Canvas().Brush().SetColor(Fill);
        Canvas().FillRect({0, 0, Width(), Height()});
    }

    void Write(const std::string& what) { FLog->push_back(Name() + "." + what); }
    void Write(const std::string& what, int32_t x, int32_t y) {
        Write(what + " " + std::to_string(x) + "," + std::to_string(y));
    }

private:
    std::vector<std::string>* FLog;
};

}  // namespace gleam::testing
