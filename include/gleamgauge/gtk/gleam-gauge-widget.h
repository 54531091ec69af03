#pragma once

/* The gauge as a GTK 4 widget, with a C API. It draws the same pixels as
 * the gauge on the platform's own windows, at the widget's scale factor: a
 * widget of 273 x 17 logical pixels at scale 2 is a 546 x 34 gauge laid out
 * by the gauge's own rules, never a stretched picture.
 *
 *     GtkWidget *gauge = gleam_gauge_widget_new ();
 *     gleam_gauge_widget_set_maximum (GLEAM_GAUGE_WIDGET (gauge), 50);
 *     gleam_gauge_widget_set_value (GLEAM_GAUGE_WIDGET (gauge), 25);
 *
 * Properties, each with its notify signal: "minimum", "maximum", "value"
 * (integers; a value outside the range is clamped to the end it passes,
 * maximum first, and a new range end does not clamp the value again),
 * "marquee" (the busy band, moving on the frame clock while the widget is
 * mapped), "color" (a GdkRGBA; the alpha is ignored, the gauge is opaque)
 * "show-text" (the percentage, centred), and the band's "marquee-size" (per
 * cent of the width), "marquee-fade" (per cent of the band) and
 * "marquee-speed" (milliseconds a step), each 0 to 255. In GtkBuilder files the class
 * is "GleamGaugeWidget"; call g_type_ensure (GLEAM_TYPE_GAUGE_WIDGET) before
 * loading one. Accessibility: a progress bar with a read-only value, busy in
 * marquee mode.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GLEAM_TYPE_GAUGE_WIDGET (gleam_gauge_widget_get_type ())
G_DECLARE_FINAL_TYPE (GleamGaugeWidget, gleam_gauge_widget, GLEAM, GAUGE_WIDGET, GtkWidget)

GtkWidget *gleam_gauge_widget_new (void);

int gleam_gauge_widget_get_minimum (GleamGaugeWidget *self);
void gleam_gauge_widget_set_minimum (GleamGaugeWidget *self, int minimum);
int gleam_gauge_widget_get_maximum (GleamGaugeWidget *self);
void gleam_gauge_widget_set_maximum (GleamGaugeWidget *self, int maximum);
int gleam_gauge_widget_get_value (GleamGaugeWidget *self);
void gleam_gauge_widget_set_value (GleamGaugeWidget *self, int value);
gboolean gleam_gauge_widget_get_marquee (GleamGaugeWidget *self);
void gleam_gauge_widget_set_marquee (GleamGaugeWidget *self, gboolean marquee);
/* Fills *color with the gauge's colour (alpha 1). */
void gleam_gauge_widget_get_color (GleamGaugeWidget *self, GdkRGBA *color);
void gleam_gauge_widget_set_color (GleamGaugeWidget *self, const GdkRGBA *color);
gboolean gleam_gauge_widget_get_show_text (GleamGaugeWidget *self);
void gleam_gauge_widget_set_show_text (GleamGaugeWidget *self, gboolean show_text);
int gleam_gauge_widget_get_marquee_size (GleamGaugeWidget *self);
void gleam_gauge_widget_set_marquee_size (GleamGaugeWidget *self, int size);
int gleam_gauge_widget_get_marquee_fade (GleamGaugeWidget *self);
void gleam_gauge_widget_set_marquee_fade (GleamGaugeWidget *self, int fade);
int gleam_gauge_widget_get_marquee_speed (GleamGaugeWidget *self);
void gleam_gauge_widget_set_marquee_speed (GleamGaugeWidget *self, int milliseconds);

G_END_DECLS
