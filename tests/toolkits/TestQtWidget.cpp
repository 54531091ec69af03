// gleam::qt::GaugeWidget without a display (Qt's offscreen platform): its
// properties and their signals, the mapping of Qt's text formats onto the
// gauge's text, its accessible interface, and its marquee clock.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/qt/GaugeWidget.h>

using gleam::qt::GaugeWidget;

namespace {

// Lets the event loop run for `ms` milliseconds.
void runEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    // processEvents returns as soon as nothing is pending, so the loop keeps calling it until the
    // time is up. The 5 ms limit stops a steady stream of events from overrunning the wait by
    // much.
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(QtGaugeWidget, ValueChangedOnlyWhenTheStoredValueMoves) {
    GaugeWidget gauge;
    std::vector<int> seen;
    QObject::connect(&gauge, &GaugeWidget::valueChanged, [&](int v) { seen.push_back(v); });
    gauge.setMaximum(50);
    gauge.setValue(25);
    gauge.setValue(25);   // unchanged: no signal
    gauge.setValue(80);   // clamped to the maximum
    gauge.setValue(90);   // still the maximum: no signal
    gauge.setValue(-5);   // clamped to the minimum
    // 80 and 90 both end as 50 and give one signal between them; -5 ends as the default minimum,
    // 0.
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 0}));
    EXPECT_EQ(gauge.value(), 0);
    // The widget and the gauge it wraps must agree on the position.
    EXPECT_EQ(gauge.gauge().Position(), 0);
}

TEST(QtGaugeWidget, RangeEndsDoNotClampTheValueAgain) {
    GaugeWidget gauge;
    int maximumSignals = 0, valueSignals = 0;
    QObject::connect(&gauge, &GaugeWidget::maximumChanged, [&] { ++maximumSignals; });
    QObject::connect(&gauge, &GaugeWidget::valueChanged, [&] { ++valueSignals; });
    gauge.setValue(80);
    gauge.setMaximum(50);
    gauge.setMaximum(50);
    EXPECT_EQ(maximumSignals, 1);
    EXPECT_EQ(valueSignals, 1);
    // Only setValue clamps. 80 was within the range when it was set, so it outlives the maximum of
    // 50 and no second valueChanged is sent.
    EXPECT_EQ(gauge.value(), 80);
}

// Qt's letters, as the gauge at 25 of 10..50 shows them.
TEST(QtGaugeWidget, FormatsUseQtsLetters) {
    // A lone percent sign at the end stays as it is, a doubled one becomes one, and an unknown
    // letter passes through untouched.
    const struct {
        const char* Format;
        const char* Text;
    } cases[] = {
        {"%p%", "38%"},  // 15 / 40 = 37.5 %, to even
        {"%v", "25"},
        {"%v of %m steps", "25 of 40 steps"},  // %m: maximum - minimum
        {"%n..%v", "10..25"},
        {"100%% sure", "100% sure"},
        {"%q%", "%q%"},
    };
    for (const auto& c : cases) {
        // A fresh widget for each row keeps one format from leaking into the next.
        GaugeWidget gauge;
        gauge.setRange(10, 50);
        gauge.setValue(25);
        gauge.setTextVisible(true);
        gauge.setFormat(QString::fromUtf8(c.Format));
        EXPECT_EQ(gauge.gauge().PosText(), c.Text) << c.Format;
        EXPECT_TRUE(gauge.gauge().ShowPosText());
    }
}

TEST(QtGaugeWidget, StepsFollowTheRangeAndAnEmptyFormatShowsNothing) {
    GaugeWidget gauge;
    gauge.setTextVisible(true);
    // The format is set before the range on purpose: the text has to be worked out again when
    // either end moves, here to 80 - 20 = 60.
    gauge.setFormat(QStringLiteral("%m"));
    gauge.setMaximum(80);
    gauge.setMinimum(20);
    EXPECT_EQ(gauge.gauge().PosText(), "60");
    // A null format hides the gauge's text but leaves the widget's own textVisible property on, so
    // the two getters differ here.
    gauge.setFormat(QString());
    EXPECT_FALSE(gauge.gauge().ShowPosText());
    EXPECT_TRUE(gauge.isTextVisible());
}

TEST(QtGaugeWidget, PropertiesReachTheGauge) {
    GaugeWidget gauge;
    EXPECT_EQ(gauge.color(), QColor(0, 255, 0));
    gauge.setColor(QColor(0x87, 0xCE, 0xEB));
    // TColor holds blue in the high byte and red in the low one, the reverse of the order QColor
    // takes.
    EXPECT_EQ(gauge.gauge().Color(), gleam::TColor(0xEBCE87));
    // setProperty with a name Qt does not know merely adds a dynamic property, so the checks read
    // the gauge itself to prove that the names are real ones.
    gauge.setProperty("altMode", true);
    gauge.setProperty("textVisible", true);
    gauge.setProperty("marqueeSize", 300);  // a byte: clamped
    EXPECT_TRUE(gauge.gauge().AltMode());
    EXPECT_TRUE(gauge.gauge().ShowPosText());
    EXPECT_EQ(gauge.gauge().PosText(), "0%");
    EXPECT_EQ(gauge.gauge().MarqueeSize(), 255);
    EXPECT_EQ(gauge.sizeHint(), QSize(273, 17));
}

TEST(QtGaugeWidget, KeepsItsDesignedHeightInALayout) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The window becomes the parent through its layout and deletes the gauge, so the test does
    // not.
    auto* gauge = new GaugeWidget;
    layout->addWidget(gauge);
    // The stretch takes the spare height. Without it the 200 pixels of the window would have
    // nowhere to go but the gauge's cell.
    layout->addStretch();
    window.resize(400, 200);
    window.show();
    runEvents(20);
    EXPECT_EQ(gauge->height(), 17);
    EXPECT_GT(gauge->width(), 273);
}

TEST(QtGaugeWidget, IsAReadOnlyProgressBarThatTurnsBusy) {
    GaugeWidget gauge;
    gauge.setMaximum(50);
    gauge.setValue(25);
    // Qt owns the interface and keeps it in its cache, so it is not deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    ASSERT_NE(accessible->valueInterface(), nullptr);
    EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), 25);
    EXPECT_EQ(accessible->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(accessible->valueInterface()->maximumValue().toInt(), 50);
    // Assistive tools may try to set the value; the gauge must ignore them and stay at 25.
    accessible->valueInterface()->setCurrentValue(40);
    EXPECT_EQ(gauge.value(), 25);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_FALSE(accessible->state().busy);
    gauge.setMarquee(true);
    // The interface fetched before the change must report the new state, so the state has to be
    // read live from the widget.
    EXPECT_TRUE(accessible->state().busy);
}

TEST(QtGaugeWidget, TheBandMovesOnlyWhileShown) {
    GaugeWidget gauge;
    gauge.setMarqueeSpeed(10);
    gauge.setMarquee(true);
    runEvents(60);
    EXPECT_EQ(gauge.gauge().MarqueePhase(), 0) << "the band moved before the widget was shown";
    gauge.show();
    runEvents(200);
    // The phase is read right before hide with no events run between, so no tick can slip in and
    // spoil the comparison below.
    const int32_t shown = gauge.gauge().MarqueePhase();
    EXPECT_GT(shown, 0);
    gauge.hide();
    runEvents(60);
    EXPECT_EQ(gauge.gauge().MarqueePhase(), shown) << "the band moved while hidden";
}

}  // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
