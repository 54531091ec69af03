// The gauge playground: one gauge on the page's canvas and every published
// property of it as a control of the page, which writes the property from
// text through the same table the form reader uses; the gauge is redrawn by
// its own repaint policy, and marquee mode animates as in the demo.

#include <emscripten.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <gleamgauge/gauge/GleamGauge.h>
#include "platform/backends/web/WebAccessibility.h"
#include "platform/backends/web/WebBackend.h"
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>

namespace gleam {
namespace {

// The demo's gauge, as the playground starts.
constexpr std::pair<const char*, const char*> initialValues[] = {
    {"Left", "8"},          {"Top", "8"},          {"Width", "273"},      {"Height", "17"},
    {"MarqueeSize", "40"},  {"MarqueeFade", "40"}, {"MarqueeSpeed", "30"}, {"Max", "50"},
    {"AltMode", "False"},   {"Percentage", "False"}, {"Position", "25"},  {"ShowPosText", "False"},
    {"Color", "clLime"},
};

constexpr int32_t margin = 8;

class TPlaygroundForm : public TForm {
public:
    explicit TPlaygroundForm(TComponent* AOwner) : TForm(AOwner) {
        SetCaption("GleamGauge playground");
        SetColor(clBtnFace);
        Gauge = TComponent::Create<TGleamGauge>(this);
        Gauge->SetName("GleamGauge1");
        Gauge->SetParent(this);
        for (const auto& [name, value] : initialValues) GleamGaugeProperties().Apply(*Gauge, name, value);
        Fit();
    }

    // The window holds the gauge with a margin round it, at least 64 x 32.
    void Fit() {
        SetClientSize(std::max<int32_t>(64, Gauge->Left() + Gauge->Width() + MulDiv(margin, PixelsPerInch(), 96)),
                      std::max<int32_t>(32, Gauge->Top() + Gauge->Height() + MulDiv(margin, PixelsPerInch(), 96)));
    }

    TGleamGauge* Gauge = nullptr;
};

TPlaygroundForm* playground = nullptr;
std::string answer;

std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

const char* kindName(TPropertyKind kind) {
    switch (kind) {
    case TPropertyKind::Integer: return "integer";
    case TPropertyKind::Byte: return "byte";
    case TPropertyKind::Boolean: return "boolean";
    case TPropertyKind::Color: return "color";
    case TPropertyKind::String: return "string";
    case TPropertyKind::Set: return "set";
    case TPropertyKind::Enum: return "enum";
    case TPropertyKind::Event: return "event";
    }
    return "string";
}

}  // namespace
}  // namespace gleam

extern "C" {

// The gauge's published properties, events left out, as a JSON array of
// {name, kind, value}: the value it starts with, else the declared default,
// else empty.
EMSCRIPTEN_KEEPALIVE const char* gleam_playground_properties() {
    using namespace gleam;
    answer = "[";
    for (const TPropertyTable::TEntry& entry : GleamGaugeProperties().Entries()) {
        if (entry.Kind == TPropertyKind::Event) continue;
        std::string value = entry.Default.value_or("");
        for (const auto& [name, initial] : initialValues)
            if (SameText(name, entry.Name)) value = initial;
        if (answer.size() > 1) answer += ",";
        answer += "{\"name\":" + jsonText(entry.Name) + ",\"kind\":\"" + kindName(entry.Kind) +
                  "\",\"value\":" + jsonText(value) + "}";
    }
    answer += "]";
    return answer.c_str();
}

// Writes one property from text; returns the error's message, or "" when it
// was written.
EMSCRIPTEN_KEEPALIVE const char* gleam_playground_set(const char* name, const char* value) {
    using namespace gleam;
    answer.clear();
    if (!playground) return "The playground is not running";
    try {
        GleamGaugeProperties().Apply(*playground->Gauge, name, value);
        playground->Fit();
    } catch (const std::exception& e) {
        answer = e.what();
    }
    return answer.c_str();
}

// Shows the gauge in the tab (its title and icon) when `on`, as a form's
// task bar gauge.
EMSCRIPTEN_KEEPALIVE void gleam_playground_in_tab(int on) {
    using gleam::playground;
    if (playground) playground->SetTaskbarGauge(on ? playground->Gauge : nullptr);
}

}  // extern "C"

int main() {
    using namespace gleam;
    auto* backend = new TWebBackend(TBackendOptions{});
    auto* accessibility = new TWebAccessibility("accessibility");
    Application.SetBackend(backend);
    try {
        Application.CreateForm(playground);
        accessibility->Mirror(*playground);
        backend->RunInPage(Application);
    } catch (const std::exception& e) {
        backend->ShowNativeMessageBox("GleamGauge playground", e.what(), 0);
    }
    return 0;
}
