// GleamGaugeWidget's GObject side: its properties, their notify signals, a
// GtkBuilder description, and the progress bar it shows screen readers.
// Needs a display (tests/toolkits/with-xvfb.sh gives it a private one).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gleamgauge/gtk/gleam-gauge-widget.h>

namespace {

// The names of the properties notified, in order.
struct TNotifications {
    // The handler keeps a raw pointer to this recorder, so the recorder must stay at its address
    // for as long as the object can still notify.
    explicit TNotifications(GObject* object) {
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK can cast.
        g_signal_connect(object, "notify", G_CALLBACK(+[](GObject*, GParamSpec* pspec, gpointer self) {
                             static_cast<TNotifications*>(self)->Names.emplace_back(pspec->name);
                         }),
                         this);
    }
    std::vector<std::string> Names;
};

struct GtkGaugeWidget : ::testing::Test {
    void SetUp() override {
        // A new widget carries a floating reference. Sinking it makes the fixture the owner, so
        // the unref in TearDown balances it.
        gauge = GLEAM_GAUGE_WIDGET(g_object_ref_sink(gleam_gauge_widget_new()));
    }
    void TearDown() override { g_object_unref(gauge); }
    GleamGaugeWidget* gauge = nullptr;
};

TEST_F(GtkGaugeWidget, ValueIsNotifiedOnlyWhenTheStoredValueMoves) {
    TNotifications seen(G_OBJECT(gauge));
    gleam_gauge_widget_set_maximum(gauge, 50);
    gleam_gauge_widget_set_value(gauge, 25);
    gleam_gauge_widget_set_value(gauge, 25);
    // GObject notifies on every g_object_set unless the property asks for explicit notification,
    // so the list below also checks that the property path compares values. Here 25 becomes 50 and
    // is notified; 90 gives 50 again and is not.
    g_object_set(gauge, "value", 80, nullptr);  // clamped to the maximum
    g_object_set(gauge, "value", 90, nullptr);  // still the maximum
    EXPECT_EQ(seen.Names, (std::vector<std::string>{"maximum", "value", "value"}));
    EXPECT_EQ(gleam_gauge_widget_get_value(gauge), 50);
    // A new range end keeps the value as it is.
    gleam_gauge_widget_set_maximum(gauge, 40);
    EXPECT_EQ(gleam_gauge_widget_get_value(gauge), 50);
}

TEST_F(GtkGaugeWidget, ColourRoundTripsThroughGdkRgba) {
    GdkRGBA color;
    gleam_gauge_widget_get_color(gauge, &color);
    EXPECT_EQ(color.red, 0.0f);
    EXPECT_EQ(color.green, 1.0f);
    EXPECT_EQ(color.alpha, 1.0f);
    // The alpha of one half is there to be dropped: the gauge hands the colour back opaque.
    const GdkRGBA sky{135 / 255.0f, 206 / 255.0f, 235 / 255.0f, 0.5f};
    TNotifications seen(G_OBJECT(gauge));
    g_object_set(gauge, "color", &sky, nullptr);
    // The same colour again must stay silent, although the alpha passed in differs from the opaque
    // one handed back.
    g_object_set(gauge, "color", &sky, nullptr);
    EXPECT_EQ(seen.Names, std::vector<std::string>{"color"});
    GdkRGBA* back = nullptr;
    // Reading a boxed property yields a copy that the caller owns, hence the gdk_rgba_free at the
    // end.
    g_object_get(gauge, "color", &back, nullptr);
    ASSERT_NE(back, nullptr);
    // Adding a half rounds to the nearest byte; plain truncation could turn 234.99 into 234.
    EXPECT_EQ(int(back->blue * 255.0f + 0.5f), 235);
    EXPECT_EQ(back->alpha, 1.0f);
    gdk_rgba_free(back);
}

TEST(GtkGaugeWidgetBuilder, ReadsItsPropertiesFromAUiDescription) {
    // GtkBuilder finds classes by name, and a GObject type has no registered name until its type
    // function has run.
    g_type_ensure(GLEAM_TYPE_GAUGE_WIDGET);
    GtkBuilder* builder = gtk_builder_new_from_string(R"(<interface>
      <object class="GleamGaugeWidget" id="gauge">
        <property name="minimum">-10</property>
        <property name="maximum">50</property>
        <property name="value">25</property>
        <property name="show-text">true</property>
        <property name="marquee-speed">300</property>
        <property name="color">#87CEEB</property>
      </object>
    </interface>)",
                                                      -1);
    // The builder keeps ownership of the object, so only the builder is released at the end.
    auto* gauge = GLEAM_GAUGE_WIDGET(gtk_builder_get_object(builder, "gauge"));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gleam_gauge_widget_get_minimum(gauge), -10);
    EXPECT_EQ(gleam_gauge_widget_get_maximum(gauge), 50);
    EXPECT_EQ(gleam_gauge_widget_get_value(gauge), 25);
    EXPECT_TRUE(gleam_gauge_widget_get_show_text(gauge));
    // A byte out of range is not taken.
    EXPECT_EQ(gleam_gauge_widget_get_marquee_speed(gauge), 25);
    GdkRGBA color;
    gleam_gauge_widget_get_color(gauge, &color);
    // 0x87 is the red byte of #87CEEB, 135 of 255.
    EXPECT_EQ(int(color.red * 255.0f + 0.5f), 0x87);
    g_object_unref(builder);
}

TEST_F(GtkGaugeWidget, ShowsScreenReadersAProgressBar) {
    GtkWidget* bar = gtk_widget_get_first_child(GTK_WIDGET(gauge));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(GTK_IS_PROGRESS_BAR(bar));
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(bar)), GTK_ACCESSIBLE_ROLE_PROGRESS_BAR);
    EXPECT_FALSE(gtk_widget_get_can_target(bar)) << "the bar must not take the gauge's clicks";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Unlike gtk_init, this returns false without a display instead of ending the process, so the
    // run can fail with a message of its own.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "no display for GTK\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
