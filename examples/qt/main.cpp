// The demo's window in a Qt 6 program: the gauge as a widget (25 of 0..50,
// lime) and a "Marquee mode" check box that switches its band on and off.
// Run with QT_SCALE_FACTOR=2 and the window, the gauge and its pixels are
// twice the size, drawn crisp.

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QWidget>

#include <gleamgauge/qt/GaugeWidget.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    // A main window, which screen readers present as a frame.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("GleamGauge v1.5"));
    window.setFixedSize(291, 66);
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);

    auto* gauge = new gleam::qt::GaugeWidget(client);
    gauge->setGeometry(8, 8, 273, 17);
    gauge->setMaximum(50);
    gauge->setValue(25);
    gauge->setMarqueeSize(40);
    gauge->setMarqueeFade(40);
    gauge->setMarqueeSpeed(30);
    gauge->setAccessibleName(QStringLiteral("Progress"));

    auto* box = new QCheckBox(QStringLiteral("Marquee mode"), client);
    box->setGeometry(8, 31, 97, 17);
    QObject::connect(box, &QCheckBox::toggled, gauge, &gleam::qt::GaugeWidget::setMarquee);
    box->setFocus();

    window.show();
    return app.exec();
}
