/*
 * Presents an offscreen gauge object as a Qt widget. Setters store into the gauge, schedule a
 * repaint where the picture changes and emit a signal; paintEvent renders the gauge into a cached
 * image and draws that. A timer steps the marquee band while the widget is visible, and
 * updateTimer must run after a change to anything it depends on. The text format is kept in Qt's
 * form and translated for the gauge by applyFormat. Screen readers are served by an accessible
 * interface that reads the widget live.
 */
#include <gleamgauge/qt/GaugeWidget.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam::qt {

namespace {

constexpr int DesignWidth = 273;
constexpr int DesignHeight = 17;
// The platform's default font height at 96 dpi; scaled with the ratio.
constexpr int32_t DesignFontHeight = -11;

// Packs red into the lowest byte, so (255, 128, 0) becomes 0x0080FF. toRgb comes first because a
// QColor may be held in another colour model; alpha is dropped.
TColor toColor(const QColor& c) {
    const QColor rgb = c.toRgb();
    return TColor(uint32_t(rgb.red()) | uint32_t(rgb.green()) << 8 | uint32_t(rgb.blue()) << 16);
}

QColor fromColor(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

// A progress bar for Qt's accessibility bridges: the gauge's position as a
// read-only value within its range, busy while the band sweeps.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(GaugeWidget* widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the value interface is the second base class, so its address differs
        // from that of this object, and the caller gets an untyped pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.busy = gauge()->isMarquee();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(gauge()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return gauge()->value(); }
    // Empty on purpose of the read-only state above: assistive tools cannot move the gauge.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return gauge()->maximum(); }
    QVariant minimumValue() const override { return gauge()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    GaugeWidget* gauge() const { return static_cast<GaugeWidget*>(widget()); }
};

// Qt asks with the class names along the object's inheritance chain, so a subclass without its own
// interface is served here too. Returning null lets Qt try other factories.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(GaugeWidget::staticMetaObject.className()) && object && object->isWidgetType())
        return new GaugeAccessible(static_cast<GaugeWidget*>(object));
    return nullptr;
}

}  // namespace

GaugeWidget::GaugeWidget(QWidget* parent) : QWidget(parent), m_gauge(std::make_unique<TGleamGauge>(nullptr)) {
    // A static local runs its initializer once, so the factory is installed with the first widget
    // and not again for later ones.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;

    // An offscreen gauge: not visible and without a parent window, its
    // setters only store, and RenderGauge draws it in paintEvent.
    m_gauge->SetVisible(false);
    m_gauge->SetBounds(0, 0, DesignWidth, DesignHeight);
    // Brings the gauge's text settings in line with m_format and m_textVisible before the first
    // paint.
    applyFormat();

    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &GaugeWidget::tick);

    // Promises Qt that paintEvent covers the whole widget, so Qt does not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Defined here, where TGleamGauge is a complete type, as unique_ptr needs to delete it.
GaugeWidget::~GaugeWidget() = default;

int GaugeWidget::minimum() const { return m_gauge->Min(); }
int GaugeWidget::maximum() const { return m_gauge->Max(); }
int GaugeWidget::value() const { return m_gauge->Position(); }
bool GaugeWidget::isMarquee() const { return m_gauge->Marquee(); }
QColor GaugeWidget::color() const { return fromColor(m_gauge->Color()); }
// Answers from the widget's own flag, because the gauge's flag is also off when the format is
// empty.
bool GaugeWidget::isTextVisible() const { return m_textVisible; }
bool GaugeWidget::altMode() const { return m_gauge->AltMode(); }
int GaugeWidget::marqueeSize() const { return m_gauge->MarqueeSize(); }
int GaugeWidget::marqueeFade() const { return m_gauge->MarqueeFade(); }
int GaugeWidget::marqueeSpeed() const { return m_gauge->MarqueeSpeed(); }

QSize GaugeWidget::sizeHint() const { return {DesignWidth, DesignHeight}; }
QSize GaugeWidget::minimumSizeHint() const { return {3, 3}; }

void GaugeWidget::setMinimum(int minimum) {
    if (minimum == m_gauge->Min())
        return;
    m_gauge->SetMin(minimum);
    // The range feeds the number that replaces %m, so the pattern must be rebuilt.
    applyFormat();
    update();
    emit minimumChanged(minimum);
    // Sent even if the position stayed the same, since the range around it is different now.
    notifyValue();
}

void GaugeWidget::setMaximum(int maximum) {
    if (maximum == m_gauge->Max())
        return;
    m_gauge->SetMax(maximum);
    applyFormat();
    update();
    emit maximumChanged(maximum);
    notifyValue();
}

// Two separate steps: minimumChanged is emitted while the old maximum still stands.
void GaugeWidget::setRange(int minimum, int maximum) {
    setMinimum(minimum);
    setMaximum(maximum);
}

void GaugeWidget::setValue(int value) {
    const int32_t old = m_gauge->Position();
    m_gauge->SetPosition(value);
    if (m_gauge->Position() == old)
        return;
    update();
    // Reports the position the gauge stored, which need not equal the argument.
    emit valueChanged(m_gauge->Position());
    notifyValue();
}

void GaugeWidget::setMarquee(bool marquee) {
    if (marquee == m_gauge->Marquee())
        return;
    m_gauge->SetMarquee(marquee);
    updateTimer();
    update();
    emit marqueeChanged(marquee);
    QAccessible::State busy;
    // The event names the state bits that changed, not their new values, so busy is set for
    // switching off as well. The new value comes from GaugeAccessible::state().
    busy.busy = true;
    QAccessibleStateChangeEvent event(this, busy);
    QAccessible::updateAccessibility(&event);
}

void GaugeWidget::setColor(const QColor& color) {
    const TColor c = toColor(color);
    if (c == m_gauge->Color())
        return;
    m_gauge->SetColor(c);
    update();
    // Emits the colour as stored, without the alpha of the argument.
    emit colorChanged(fromColor(c));
}

void GaugeWidget::setTextVisible(bool visible) {
    if (visible == m_textVisible)
        return;
    m_textVisible = visible;
    applyFormat();
    update();
    emit textVisibleChanged(visible);
}

void GaugeWidget::setFormat(const QString& format) {
    if (format == m_format)
        return;
    m_format = format;
    applyFormat();
    update();
    emit formatChanged(format);
}

void GaugeWidget::setAltMode(bool altMode) {
    if (altMode == m_gauge->AltMode())
        return;
    m_gauge->SetAltMode(altMode);
    update();
    emit altModeChanged(altMode);
}

void GaugeWidget::setMarqueeSize(int size) {
    const auto v = uint8_t(std::clamp(size, 0, 255));
    if (v == m_gauge->MarqueeSize())
        return;
    m_gauge->SetMarqueeSize(v);
    update();
    emit marqueeSizeChanged(v);
}

void GaugeWidget::setMarqueeFade(int fade) {
    const auto v = uint8_t(std::clamp(fade, 0, 255));
    if (v == m_gauge->MarqueeFade())
        return;
    m_gauge->SetMarqueeFade(v);
    update();
    emit marqueeFadeChanged(v);
}

void GaugeWidget::setMarqueeSpeed(int milliseconds) {
    const auto v = uint8_t(std::clamp(milliseconds, 0, 255));
    if (v == m_gauge->MarqueeSpeed())
        return;
    m_gauge->SetMarqueeSpeed(v);
    // updateTimer leaves a running timer alone, so without this stop the old interval would
    // continue. With speed 0 the timer then stays stopped.
    m_timer->stop();
    updateTimer();
    emit marqueeSpeedChanged(v);
}

// Qt's letters are the gauge's text pattern, except %m: the number of steps
// (maximum - minimum) in Qt, written here as that number.
void GaugeWidget::applyFormat() {
    // Subtracts in 64 bits: the full int range has 4294967295 steps, which would overflow an int.
    const QString steps = QString::number(qint64(m_gauge->Max()) - m_gauge->Min());
    QString pattern;
    for (qsizetype i = 0; i < m_format.size(); ++i) {
        if (m_format[i] == QLatin1Char('%') && i + 1 < m_format.size()) {
            // Consumes the letter with its percent sign. With a range of 0 to 100, "%v of %m"
            // becomes "%v of 100". In "%%m" the two signs form the pair, so the m stays a plain
            // letter. A lone percent sign at the end is copied as it is.
            const QChar letter = m_format[++i];
            if (letter == QLatin1Char('m'))
                pattern += steps;
            else
                pattern += QLatin1Char('%') + letter;
        } else {
            pattern += m_format[i];
        }
    }
    m_gauge->SetPosTextFormat(pattern.toStdString());
    // An empty format shows no text (an empty pattern would be the gauge's
    // own prefix + number + suffix).
    m_gauge->SetShowPosText(m_textVisible && !m_format.isEmpty());
}

void GaugeWidget::notifyValue() {
    QAccessibleValueChangeEvent event(this, m_gauge->Position());
    QAccessible::updateAccessibility(&event);
}

void GaugeWidget::tick() {
    // One step per timeout, with no catching up after a delay.
    m_gauge->AdvanceMarquee(1);
    update();
}

// The band moves only while it can be seen, at the gauge's own speed.
void GaugeWidget::updateTimer() {
    // Speed 0 must not reach the timer: a QTimer with interval 0 fires whenever the event loop is
    // idle.
    const bool run = m_gauge->Marquee() && isVisible() && m_gauge->MarqueeSpeed() > 0;
    if (run && !m_timer->isActive())
        m_timer->start(m_gauge->MarqueeSpeed());
    else if (!run)
        m_timer->stop();
}

void GaugeWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void GaugeWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void GaugeWidget::paintEvent(QPaintEvent*) {
    // The gauge is laid out in device pixels: its logical size and font
    // scaled as the platform scales a form, by the density in whole pixels
    // per inch with MulDiv's rounding.
    const qreal ratio = devicePixelRatioF();
    // A ratio of 1.25 gives 120, so 273 by 17 becomes 341 by 21 and the font height -11 becomes
    // -14.
    const int32_t ppi = int32_t(std::lround(96.0 * ratio));
    const int32_t w = MulDiv(width(), ppi, 96);
    const int32_t h = MulDiv(height(), ppi, 96);
    if (w <= 0 || h <= 0)
        return;
    m_gauge->SetBounds(0, 0, w, h);
    // Set on each paint, because the ratio changes when the window moves to a screen of another
    // density.
    m_gauge->Font().SetHeight(MulDiv(DesignFontHeight, ppi, 96));

    // The image is reused between paints until its size in device pixels changes. QImage's width
    // and height are unaffected by its pixel ratio, so this comparison holds after the ratio is
    // set below.
    if (m_image.width() != w || m_image.height() != h)
        m_image = QImage(w, h, QImage::Format_RGBA8888);
    RenderGauge(*m_gauge, TPixelBuffer{m_image.bits(), w, h, m_image.bytesPerLine(), TPixelLayout::RGBA32}, 0, 0);
    // Makes drawImage treat the image as device pixels: 341 pixels at 1.25 cover about 273 logical
    // units instead of being enlarged.
    m_image.setDevicePixelRatio(ratio);

    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_image);
}

}  // namespace gleam::qt
