// The demo's window in a GTK 4 program, built from a GtkBuilder description:
// the gauge as a widget (25 of 0..50, lime) and a "Marquee mode" check box
// that switches its band on and off. Run with GDK_SCALE=2 and the window,
// the gauge and its pixels are twice the size, drawn crisp.

#include <gtk/gtk.h>

#include <gleamgauge/gtk/gleam-gauge-widget.h>

namespace {

// The window as a .ui file would hold it; the gauge and the box keep the
// places the demo's stored form gives them.
constexpr char WindowUi[] = R"(<interface>
  <object class="GtkWindow" id="window">
    <property name="title">GleamGauge v1.5</property>
    <property name="resizable">false</property>
    <child>
      <object class="GtkFixed">
        <property name="width-request">291</property>
        <property name="height-request">66</property>
        <child>
          <object class="GleamGaugeWidget" id="gauge">
            <property name="width-request">273</property>
            <property name="height-request">17</property>
            <property name="maximum">50</property>
            <property name="value">25</property>
            <property name="marquee-size">40</property>
            <property name="marquee-fade">40</property>
            <property name="marquee-speed">30</property>
            <layout><property name="transform">translate(8, 8)</property></layout>
          </object>
        </child>
        <child>
          <object class="GtkCheckButton" id="box">
            <property name="label">Marquee mode</property>
            <property name="width-request">97</property>
            <property name="height-request">17</property>
            <layout><property name="transform">translate(8, 31)</property></layout>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

void activate(GtkApplication* app, gpointer) {
    g_type_ensure(GLEAM_TYPE_GAUGE_WIDGET);
    GtkBuilder* builder = gtk_builder_new_from_string(WindowUi, -1);
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window"));
    GObject* gauge = gtk_builder_get_object(builder, "gauge");
    GObject* box = gtk_builder_get_object(builder, "box");
    // The box's "active" drives the gauge's "marquee".
    g_object_bind_property(box, "active", gauge, "marquee", G_BINDING_DEFAULT);
    gtk_window_set_application(GTK_WINDOW(window), app);
    gtk_widget_grab_focus(GTK_WIDGET(box));
    gtk_window_present(GTK_WINDOW(window));
    g_object_unref(builder);
}

}  // namespace

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new("org.gleamgauge.Gtk4Example", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
