/*
 * Presents an offscreen gauge object as a GTK 4 widget. GObject properties and the public
 * functions lead to the same setters, which store into the gauge, then notify when something
 * really changed. Snapshot renders the gauge into a new pixel buffer and hands it to GTK as a
 * texture. While the marquee is on and the widget is mapped, a frame clock callback advances the
 * band. A child progress bar mirrors range, value and busy state for accessibility, so a setter
 * that changes one of these has to update the child as well.
 */
#include <gleamgauge/gtk/gleam-gauge-widget.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace {

// Logical units: gauge_measure reports this as the natural size, while gauge_snapshot replaces the
// gauge's bounds with device pixels on each paint.
constexpr int DesignWidth = 273;
constexpr int DesignHeight = 17;
// The platform's default font height at 96 dpi; scaled with the widget.
constexpr int32_t DesignFontHeight = -11;

// The C++ side of one widget: an offscreen gauge (not visible, no parent
// window, so its setters only store) and the marquee's clock.
struct TGaugeState {
    TGaugeState() : Gauge(nullptr) {
        Gauge.SetVisible(false);
        Gauge.SetBounds(0, 0, DesignWidth, DesignHeight);
        Gauge.SetPercentage(true);
    }
    gleam::TGleamGauge Gauge;
    // Zero means that no callback is installed; update_ticking relies on this to add at most one.
    guint TickId = 0;
    // The frame clock's time of the last tick callback, in milliseconds.
    gint64 LastMs = -1;
};

// The ids double as indexes into properties. GObject reserves id 0, so PROP_0 keeps that slot
// empty, and N_PROPS is the length of the array, one more than the number of properties.
enum {
    PROP_0,
    PROP_MINIMUM,
    PROP_MAXIMUM,
    PROP_VALUE,
    PROP_MARQUEE,
    PROP_COLOR,
    PROP_SHOW_TEXT,
    PROP_MARQUEE_SIZE,
    PROP_MARQUEE_FADE,
    PROP_MARQUEE_SPEED,
    N_PROPS
};
// Filled by class_init and kept so that the setters can notify by pspec, without a lookup by name.
GParamSpec* properties[N_PROPS];

}  // namespace

// GTK 4.8's AT-SPI bridge serves the Value interface only for its own range
// widgets, so a progress bar child that is never drawn carries the gauge's
// value, range and busy state to screen readers; the widget itself only
// groups it.
struct _GleamGaugeWidget {
    // Must stay the first member: GObject casts between this struct and its parent types by
    // address.
    GtkWidget parent_instance;
    // Held by pointer because GObject hands out zeroed memory and runs no C++ constructor on it.
    // The instance owns the state: init creates it and finalize deletes it.
    TGaugeState* state;
    // Kept alive by its parent link to this widget, which gauge_dispose breaks.
    GtkWidget* accessible_bar;
};

// The macro declares static init and class_init functions at global scope, so their definitions
// below have to stay outside the unnamed namespace. It also defines
// gleam_gauge_widget_parent_class, through which the overrides chain up.
G_DEFINE_FINAL_TYPE(GleamGaugeWidget, gleam_gauge_widget, GTK_TYPE_WIDGET)

namespace {

gleam::TGleamGauge& gauge_of(GleamGaugeWidget* self) { return self->state->Gauge; }

void update_accessible_value(GleamGaugeWidget* self) {
    const gleam::TGleamGauge& g = gauge_of(self);
    // GTK reads these variable arguments as doubles, so the casts are required: a plain int would
    // be misread. The -1 ends the list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(self->accessible_bar), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, double(g.Min()),
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, double(g.Max()),
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, double(g.Position()), -1);
}

// Called once per frame while installed. It turns the time since the previous frame into marquee
// steps and leaves removal to update_ticking.
gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    TGaugeState& s = *GLEAM_GAUGE_WIDGET(widget)->state;
    // The frame clock counts microseconds, so 2500000 becomes 2500 ms.
    const gint64 now = gdk_frame_clock_get_frame_time(clock) / 1000;
    // On the first frame after a start there is no earlier time, so the interval begins and ends
    // at now.
    if (s.LastMs < 0)
        s.LastMs = now;
    // After a stall (no frame for longer than StallMs) the band takes one
    // step, as the platform's timers skip the ticks they missed; otherwise
    // every tick due since the last frame.
    constexpr int64_t StallMs = 100;
    // The speed is read anew on each frame, so a changed speed takes effect without reinstalling
    // the callback. A frame in which no tick falls due queues no redraw.
    if (int64_t ticks = gleam::MarqueeTicksBetween(s.LastMs, now, s.Gauge.MarqueeSpeed()); ticks > 0) {
        // The comparison is strict: a gap of exactly 100 ms still gets all its due ticks, a gap of
        // 101 ms gets one step.
        s.Gauge.AdvanceMarquee(now - s.LastMs > StallMs ? 1 : ticks);
        gtk_widget_queue_draw(widget);
    }
    // Moves forward even when no tick was due, so the next call covers just the time from this
    // frame on.
    s.LastMs = now;
    return G_SOURCE_CONTINUE;
}

// The band moves on the frame clock, only while the widget is mapped.
void update_ticking(GleamGaugeWidget* self) {
    // Can be called at any time and in any state: it compares what should run with what does run
    // and acts on a difference alone. Call it after a change of the marquee flag or of the mapped
    // state.
    TGaugeState& s = *self->state;
    const bool run = s.Gauge.Marquee() && gtk_widget_get_mapped(GTK_WIDGET(self));
    if (run && s.TickId == 0) {
        // Forgets the time of the previous run, so the period spent unmapped or with the marquee
        // off is not counted as elapsed.
        s.LastMs = -1;
        s.TickId = gtk_widget_add_tick_callback(GTK_WIDGET(self), on_tick, nullptr, nullptr);
    } else if (!run && s.TickId != 0) {
        gtk_widget_remove_tick_callback(GTK_WIDGET(self), s.TickId);
        s.TickId = 0;
    }
}

void gauge_map(GtkWidget* widget) {
    // The parent goes first because it sets the mapped flag that update_ticking reads; in the
    // other order the band would not start.
    GTK_WIDGET_CLASS(gleam_gauge_widget_parent_class)->map(widget);
    update_ticking(GLEAM_GAUGE_WIDGET(widget));
}

void gauge_unmap(GtkWidget* widget) {
    // Here too the parent goes first: it clears the mapped flag, and update_ticking then removes
    // the callback.
    GTK_WIDGET_CLASS(gleam_gauge_widget_parent_class)->unmap(widget);
    update_ticking(GLEAM_GAUGE_WIDGET(widget));
}

// GTK expects a parent to measure its child before allocating it and warns when the child gets
// less than its minimum. The bar is not drawn, so it may be larger than the gauge without showing.
void gauge_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
    GtkWidget* bar = GLEAM_GAUGE_WIDGET(widget)->accessible_bar;
    int minWidth = 0, minHeight = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, nullptr, nullptr, nullptr);
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &minHeight, nullptr, nullptr, nullptr);
    // If the gauge is 17 high and the bar needs 20, the bar gets 20; if the gauge is 40 high, the
    // bar gets 40.
    gtk_widget_allocate(bar, std::max(width, minWidth), std::max(height, minHeight), baseline, nullptr);
}

// The size does not depend on the other dimension, the value or the text, so no setter has to
// queue a resize. The baselines stay as GTK preset them, which means none.
void gauge_measure(GtkWidget*, GtkOrientation orientation, int, int* minimum, int* natural, int*, int*) {
    *minimum = 3;
    *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? DesignWidth : DesignHeight;
}

// Does not chain up or snapshot the child, and that is what keeps the progress bar invisible.
void gauge_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    gleam::TGleamGauge& g = gauge_of(GLEAM_GAUGE_WIDGET(widget));
    // The gauge is laid out in device pixels: its logical size and font
    // scaled as the platform scales a form, with MulDiv's rounding.
    const int32_t ppi = 96 * gtk_widget_get_scale_factor(widget);
    const int logicalWidth = gtk_widget_get_width(widget);
    const int logicalHeight = gtk_widget_get_height(widget);
    // With a scale factor of 2, ppi is 192, so 273 by 17 logical units become 546 by 34 pixels and
    // the font height -11 becomes -22.
    const int32_t w = gleam::MulDiv(logicalWidth, ppi, 96);
    const int32_t h = gleam::MulDiv(logicalHeight, ppi, 96);
    // A widget without area has nothing to render, and the buffer below needs a size above zero.
    if (w <= 0 || h <= 0)
        return;
    // No exception may cross GTK's C frames: a failed paint draws nothing.
    try {
        g.SetBounds(0, 0, w, h);
        g.Font().SetHeight(gleam::MulDiv(DesignFontHeight, ppi, 96));
        // Four bytes per pixel without padding: 546 pixels give 2184 bytes per row. The arithmetic
        // is done in gsize so that large sizes do not overflow int.
        const gsize stride = gsize(w) * 4;
        // Owned by the unique_ptr while rendering, so an exception from RenderGauge still frees
        // it. It has to come from g_malloc because GBytes later releases it with g_free. The
        // memory is not cleared, so the picture is entirely what RenderGauge writes.
        std::unique_ptr<guchar, decltype(&g_free)> pixels(static_cast<guchar*>(g_malloc(stride * gsize(h))), g_free);
        gleam::RenderGauge(g, gleam::TPixelBuffer{pixels.get(), w, h, ptrdiff_t(stride), gleam::TPixelLayout::RGBA32},
                           0, 0);
        // Ownership passes from the unique_ptr to the GBytes here; release() prevents a second
        // free.
        GBytes* bytes = g_bytes_new_take(pixels.release(), stride * gsize(h));
        GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, stride);
        // The texture holds its own reference to the bytes, and the snapshot below holds one to
        // the texture, so both local references are dropped.
        g_bytes_unref(bytes);
        graphene_rect_t bounds;
        // The bounds are in logical units although the texture is in device pixels. At scale 2 the
        // 546 pixel texture covers 273 units, one texel per device pixel.
        graphene_rect_init(&bounds, 0, 0, float(logicalWidth), float(logicalHeight));
        gtk_snapshot_append_texture(snapshot, texture, &bounds);
        g_object_unref(texture);
    } catch (const std::exception& e) {
        g_warning("GleamGaugeWidget: %s", e.what());
    }
}

// Reads through the public getters, so g_object_get and the C functions give the same answers.
void gauge_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GleamGaugeWidget* self = GLEAM_GAUGE_WIDGET(object);
    switch (id) {
        case PROP_MINIMUM: g_value_set_int(value, gleam_gauge_widget_get_minimum(self)); break;
        case PROP_MAXIMUM: g_value_set_int(value, gleam_gauge_widget_get_maximum(self)); break;
        case PROP_VALUE: g_value_set_int(value, gleam_gauge_widget_get_value(self)); break;
        case PROP_MARQUEE: g_value_set_boolean(value, gleam_gauge_widget_get_marquee(self)); break;
        case PROP_COLOR: {
            GdkRGBA color;
            gleam_gauge_widget_get_color(self, &color);
            // Copies the boxed value, so the local variable may go out of scope.
            g_value_set_boxed(value, &color);
            break;
        }
        case PROP_SHOW_TEXT: g_value_set_boolean(value, gleam_gauge_widget_get_show_text(self)); break;
        case PROP_MARQUEE_SIZE: g_value_set_int(value, gleam_gauge_widget_get_marquee_size(self)); break;
        case PROP_MARQUEE_FADE: g_value_set_int(value, gleam_gauge_widget_get_marquee_fade(self)); break;
        case PROP_MARQUEE_SPEED: g_value_set_int(value, gleam_gauge_widget_get_marquee_speed(self)); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

// Goes through the public setters, which do the clamping, redrawing and notifying.
void gauge_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GleamGaugeWidget* self = GLEAM_GAUGE_WIDGET(object);
    switch (id) {
        case PROP_MINIMUM: gleam_gauge_widget_set_minimum(self, g_value_get_int(value)); break;
        case PROP_MAXIMUM: gleam_gauge_widget_set_maximum(self, g_value_get_int(value)); break;
        case PROP_VALUE: gleam_gauge_widget_set_value(self, g_value_get_int(value)); break;
        case PROP_MARQUEE: gleam_gauge_widget_set_marquee(self, g_value_get_boolean(value)); break;
        case PROP_COLOR: {
            // A boxed property may be set to null; that leaves the colour as it is instead of
            // tripping the setter's argument check.
            if (const auto* color = static_cast<const GdkRGBA*>(g_value_get_boxed(value)))
                gleam_gauge_widget_set_color(self, color);
            break;
        }
        case PROP_SHOW_TEXT: gleam_gauge_widget_set_show_text(self, g_value_get_boolean(value)); break;
        case PROP_MARQUEE_SIZE: gleam_gauge_widget_set_marquee_size(self, g_value_get_int(value)); break;
        case PROP_MARQUEE_FADE: gleam_gauge_widget_set_marquee_fade(self, g_value_get_int(value)); break;
        case PROP_MARQUEE_SPEED: gleam_gauge_widget_set_marquee_speed(self, g_value_get_int(value)); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void gauge_dispose(GObject* object) {
    // GObject may run dispose more than once. g_clear_pointer nulls the field before unparenting,
    // so a second run does nothing here.
    g_clear_pointer(&GLEAM_GAUGE_WIDGET(object)->accessible_bar, gtk_widget_unparent);
    G_OBJECT_CLASS(gleam_gauge_widget_parent_class)->dispose(object);
}

void gauge_finalize(GObject* object) {
    // Deleted here and not in dispose, because an unmap during disposal still reads the state
    // through update_ticking.
    delete GLEAM_GAUGE_WIDGET(object)->state;
    G_OBJECT_CLASS(gleam_gauge_widget_parent_class)->finalize(object);
}

// Explicit notify means that g_object_set sends no notification by itself, so each setter must
// send its own. Static strings lets GObject keep the name pointers without copying, which requires
// literals or other permanent strings.
constexpr auto ReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY);

// A byte property of the gauge: 0 to 255.
GParamSpec* byte_param(const char* name, const char* nick, int defaultValue) {
    return g_param_spec_int(name, nick, nullptr, 0, 255, defaultValue, ReadWrite);
}

}  // namespace

static void gleam_gauge_widget_class_init(GleamGaugeWidgetClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    object_class->get_property = gauge_get_property;
    object_class->set_property = gauge_set_property;
    object_class->dispose = gauge_dispose;
    object_class->finalize = gauge_finalize;
    widget_class->snapshot = gauge_snapshot;
    widget_class->measure = gauge_measure;
    widget_class->size_allocate = gauge_size_allocate;
    widget_class->map = gauge_map;
    widget_class->unmap = gauge_unmap;

    // The defaults in these specs are descriptive: without a construct flag GObject does not write
    // them into a new gauge.
    properties[PROP_MINIMUM] = g_param_spec_int("minimum", "Minimum", nullptr, G_MININT, G_MAXINT, 0, ReadWrite);
    properties[PROP_MAXIMUM] = g_param_spec_int("maximum", "Maximum", nullptr, G_MININT, G_MAXINT, 100, ReadWrite);
    properties[PROP_VALUE] = g_param_spec_int("value", "Value", nullptr, G_MININT, G_MAXINT, 0, ReadWrite);
    properties[PROP_MARQUEE] = g_param_spec_boolean("marquee", "Marquee", nullptr, FALSE, ReadWrite);
    properties[PROP_COLOR] = g_param_spec_boxed("color", "Color", nullptr, GDK_TYPE_RGBA, ReadWrite);
    properties[PROP_SHOW_TEXT] = g_param_spec_boolean("show-text", "Show text", nullptr, FALSE, ReadWrite);
    properties[PROP_MARQUEE_SIZE] = byte_param("marquee-size", "Marquee size", 40);
    properties[PROP_MARQUEE_FADE] = byte_param("marquee-fade", "Marquee fade", 30);
    properties[PROP_MARQUEE_SPEED] = byte_param("marquee-speed", "Marquee speed", 25);
    // Starts at index 1 and gives each property its index as its id, which the switches above
    // depend on.
    g_object_class_install_properties(object_class, N_PROPS, properties);

    gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_GENERIC);
    gtk_widget_class_set_css_name(widget_class, "gleamgauge");
}

static void gleam_gauge_widget_init(GleamGaugeWidget* self) {
    // Comes first, since update_accessible_value at the end of init reads the gauge.
    self->state = new TGaugeState;
    self->accessible_bar = gtk_progress_bar_new();
    // Pointer events pass by the invisible bar and reach the gauge widget itself.
    gtk_widget_set_can_target(self->accessible_bar, FALSE);
    // Takes over the new widget's floating reference, so there is no separate unref; unparenting
    // releases it.
    gtk_widget_set_parent(self->accessible_bar, GTK_WIDGET(self));
    // An empty label keeps the bridge from naming the bar by its type.
    gtk_accessible_update_property(GTK_ACCESSIBLE(self->accessible_bar), GTK_ACCESSIBLE_PROPERTY_READ_ONLY, TRUE,
                                   GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(self->accessible_bar), GTK_ACCESSIBLE_STATE_BUSY, FALSE, -1);
    update_accessible_value(self);
}

// Returns a floating reference, as GTK widget constructors do; the container that takes the widget
// claims it.
GtkWidget* gleam_gauge_widget_new(void) { return GTK_WIDGET(g_object_new(GLEAM_TYPE_GAUGE_WIDGET, nullptr)); }

int gleam_gauge_widget_get_minimum(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).Min();
}

int gleam_gauge_widget_get_maximum(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).Max();
}

int gleam_gauge_widget_get_value(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).Position();
}

namespace {

// A change of a range end or the value: the picture, the accessible value
// and the value's notification when the stored value moved.
void changed_range(GleamGaugeWidget* self, int32_t oldValue, guint property) {
    gtk_widget_queue_draw(GTK_WIDGET(self));
    update_accessible_value(self);
    g_object_notify_by_pspec(G_OBJECT(self), properties[property]);
    // If a new maximum of 50 moves the position from 80 to 50, both "maximum" and "value" are
    // notified. For PROP_VALUE the line above has already done it.
    if (property != PROP_VALUE && gauge_of(self).Position() != oldValue)
        g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_VALUE]);
}

}  // namespace

void gleam_gauge_widget_set_minimum(GleamGaugeWidget* self, int minimum) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    gleam::TGleamGauge& g = gauge_of(self);
    if (g.Min() == minimum)
        return;
    // Has to be read before the range changes, or changed_range could not tell whether the
    // position moved with it.
    const int32_t old = g.Position();
    g.SetMin(minimum);
    changed_range(self, old, PROP_MINIMUM);
}

void gleam_gauge_widget_set_maximum(GleamGaugeWidget* self, int maximum) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    gleam::TGleamGauge& g = gauge_of(self);
    if (g.Max() == maximum)
        return;
    const int32_t old = g.Position();
    g.SetMax(maximum);
    changed_range(self, old, PROP_MAXIMUM);
}

void gleam_gauge_widget_set_value(GleamGaugeWidget* self, int value) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    gleam::TGleamGauge& g = gauge_of(self);
    const int32_t old = g.Position();
    g.SetPosition(value);
    // Compares what the gauge stored, not the argument, so a request that leaves the position
    // where it was causes no redraw or notification.
    if (g.Position() != old)
        changed_range(self, old, PROP_VALUE);
}

gboolean gleam_gauge_widget_get_marquee(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), FALSE);
    return gauge_of(self).Marquee();
}

void gleam_gauge_widget_set_marquee(GleamGaugeWidget* self, gboolean marquee) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    gleam::TGleamGauge& g = gauge_of(self);
    // A gboolean is an int, so any nonzero value is reduced to true before comparing.
    if (g.Marquee() == bool(marquee))
        return;
    g.SetMarquee(marquee);
    // Must follow SetMarquee, since it reads the flag back from the gauge.
    update_ticking(self);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    gtk_accessible_update_state(GTK_ACCESSIBLE(self->accessible_bar), GTK_ACCESSIBLE_STATE_BUSY, bool(marquee), -1);
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_MARQUEE]);
}

void gleam_gauge_widget_get_color(GleamGaugeWidget* self, GdkRGBA* color) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self) && color);
    // Red is in the lowest byte, then green, then blue: 0xFF8000 reads as red 0, green 128, blue
    // 255. Alpha is reported as 1.
    const gleam::TColor c = gleam::ColorToRGB(gauge_of(self).Color());
    *color = GdkRGBA{float(c & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c >> 16 & 0xFF) / 255.0f, 1.0f};
}

void gleam_gauge_widget_set_color(GleamGaugeWidget* self, const GdkRGBA* color) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self) && color);
    // Clamps before scaling, so 1.2 gives 255. Rounding turns 0.5 into 128, which reads back as
    // about 0.502. The alpha component is ignored.
    const auto channel = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const auto c = gleam::TColor(channel(color->red) | channel(color->green) << 8 | channel(color->blue) << 16);
    gleam::TGleamGauge& g = gauge_of(self);
    // Compares the packed bytes, so two colours that round to the same bytes count as no change.
    if (g.Color() == c)
        return;
    g.SetColor(c);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_COLOR]);
}

gboolean gleam_gauge_widget_get_show_text(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), FALSE);
    return gauge_of(self).ShowPosText();
}

void gleam_gauge_widget_set_show_text(GleamGaugeWidget* self, gboolean show_text) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    gleam::TGleamGauge& g = gauge_of(self);
    if (g.ShowPosText() == bool(show_text))
        return;
    g.SetShowPosText(show_text);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_SHOW_TEXT]);
}

int gleam_gauge_widget_get_marquee_size(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).MarqueeSize();
}

void gleam_gauge_widget_set_marquee_size(GleamGaugeWidget* self, int size) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    // Clamping comes before the narrowing cast, which would otherwise wrap 256 to 0. The same
    // holds for fade and speed.
    const auto v = uint8_t(std::clamp(size, 0, 255));
    if (gauge_of(self).MarqueeSize() == v)
        return;
    gauge_of(self).SetMarqueeSize(v);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_MARQUEE_SIZE]);
}

int gleam_gauge_widget_get_marquee_fade(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).MarqueeFade();
}

void gleam_gauge_widget_set_marquee_fade(GleamGaugeWidget* self, int fade) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    const auto v = uint8_t(std::clamp(fade, 0, 255));
    if (gauge_of(self).MarqueeFade() == v)
        return;
    gauge_of(self).SetMarqueeFade(v);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_MARQUEE_FADE]);
}

int gleam_gauge_widget_get_marquee_speed(GleamGaugeWidget* self) {
    g_return_val_if_fail(GLEAM_IS_GAUGE_WIDGET(self), 0);
    return gauge_of(self).MarqueeSpeed();
}

void gleam_gauge_widget_set_marquee_speed(GleamGaugeWidget* self, int milliseconds) {
    g_return_if_fail(GLEAM_IS_GAUGE_WIDGET(self));
    const auto v = uint8_t(std::clamp(milliseconds, 0, 255));
    if (gauge_of(self).MarqueeSpeed() == v)
        return;
    // Needs no redraw and no restart: the picture stays the same until the next step, and on_tick
    // reads the speed on each frame.
    gauge_of(self).SetMarqueeSpeed(v);
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_MARQUEE_SPEED]);
}
