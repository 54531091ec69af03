#pragma once

// The gauge as a Qt 6 widget. It draws the same pixels as TGleamGauge on the
// platform's own windows, at the widget's device pixel ratio: a widget of
// 273 x 17 logical pixels on a screen of ratio 2 is a 546 x 34 gauge laid
// out by the gauge's own rules, never a stretched picture.
//
//     auto* gauge = new gleam::qt::GaugeWidget(window);
//     gauge->setMaximum(50);
//     gauge->setValue(25);
//     connect(gauge, &gleam::qt::GaugeWidget::valueChanged, ...);
//
// The properties follow QProgressBar's names. Values keep the gauge's own
// rules: a value outside minimum..maximum is clamped to the end it passes
// (maximum first), and changing a range end does not clamp the value again.
// Accessibility goes through Qt's own bridge: the widget is a progress bar
// with a read-only value, busy in marquee mode.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QTimer;

namespace gleam {
class TGleamGauge;
}

namespace gleam::qt {

class GaugeWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool marquee READ isMarquee WRITE setMarquee NOTIFY marqueeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool textVisible READ isTextVisible WRITE setTextVisible NOTIFY textVisibleChanged)
    Q_PROPERTY(QString format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(bool altMode READ altMode WRITE setAltMode NOTIFY altModeChanged)
    // The band: its length in per cent of the width, its feathered ends in
    // per cent of its length, and the milliseconds between its steps.
    Q_PROPERTY(int marqueeSize READ marqueeSize WRITE setMarqueeSize NOTIFY marqueeSizeChanged)
    Q_PROPERTY(int marqueeFade READ marqueeFade WRITE setMarqueeFade NOTIFY marqueeFadeChanged)
    Q_PROPERTY(int marqueeSpeed READ marqueeSpeed WRITE setMarqueeSpeed NOTIFY marqueeSpeedChanged)

public:
    explicit GaugeWidget(QWidget* parent = nullptr);
    ~GaugeWidget() override;

    int minimum() const;
    int maximum() const;
    int value() const;
    bool isMarquee() const;
    QColor color() const;
    bool isTextVisible() const;
    // The text shown when textVisible is set, Qt's way: %p is the
    // percentage (rounded to nearest, halves to even), %v the value, %m the
    // number of steps (maximum - minimum), %n the minimum and %% a percent
    // sign. The default, "%p%", shows "50%"; an empty format shows nothing.
    QString format() const { return m_format; }
    bool altMode() const;
    int marqueeSize() const;
    int marqueeFade() const;
    int marqueeSpeed() const;

    // 273 x 17: the size the gauge is designed at.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The gauge behind the widget, for reading what the properties above do
    // not cover (its marquee phase, band size, speed).
    const TGleamGauge& gauge() const { return *m_gauge; }

public slots:
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setMarquee(bool marquee);
    void setColor(const QColor& color);
    void setTextVisible(bool visible);
    void setFormat(const QString& format);
    void setAltMode(bool altMode);
    // 0 to 255; other values are clamped to that range.
    void setMarqueeSize(int size);
    void setMarqueeFade(int fade);
    void setMarqueeSpeed(int milliseconds);

signals:
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);
    void valueChanged(int value);
    void marqueeChanged(bool marquee);
    void colorChanged(const QColor& color);
    void textVisibleChanged(bool visible);
    void formatChanged(const QString& format);
    void altModeChanged(bool altMode);
    void marqueeSizeChanged(int size);
    void marqueeFadeChanged(int fade);
    void marqueeSpeedChanged(int milliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void updateTimer();
    void applyFormat();
    void notifyValue();

    std::unique_ptr<TGleamGauge> m_gauge;
    QTimer* m_timer;
    QString m_format = QStringLiteral("%p%");
    bool m_textVisible = false;
    // The last picture's pixels, reused while the size stays the same.
    QImage m_image;
};

}  // namespace gleam::qt
