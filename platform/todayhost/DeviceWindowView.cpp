#include "DeviceWindowView.h"

#include "DeviceWindows.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTime>
#include <QTimer>

DeviceWindowView::DeviceWindowView(HWND hwnd, Look look, const QColor &fill, QWidget *parent)
    : QWidget(parent), window(hwnd), look(look), fill(fill)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        DeviceWindows::setNativeId(window, static_cast<std::uint64_t>(winId()));
    if (look == TaskBar) {
        // The task bar's clock shows hours and minutes: it is drawn again when the minute
        // changes, and the view sleeps in between.
        clock = new QTimer(this);
        clock->setSingleShot(true);
        clock->setTimerType(Qt::PreciseTimer); // a coarse one may be seconds late

        connect(clock, &QTimer::timeout, this, [this] {
            update();
            scheduleClock();
        });
        scheduleClock();
    }
    sync();
}

void DeviceWindowView::scheduleClock()
{
    const QTime now = QTime::currentTime();
    // A little past the minute's start, so that the drawing finds the new minute.
    const int toNextMinute = 60000 - (now.second() * 1000 + now.msec()) + 20;
    clock->start(toNextMinute);
}

void DeviceWindowView::setTexts(const QString &left, const QString &right)
{
    leftText = left;
    rightText = right;
    update();
}

void DeviceWindowView::sync()
{
    if (!DeviceWindows::isWindow(window)) {
        hide();
        return;
    }
    // Device rectangles are in screen coordinates; the widget's are relative to the view
    // of the parent window (or to the screen for a top-level window).
    const RECT r = DeviceWindows::windowRect(window);
    QPoint origin;
    if (const HWND parent = DeviceWindows::parent(window)) {
        const RECT p = DeviceWindows::windowRect(parent);
        origin = QPoint(p.left, p.top);
    }
    const QRect geometry(r.left - origin.x(), r.top - origin.y(), r.right - r.left, r.bottom - r.top);
    if (geometry != this->geometry())
        setGeometry(geometry);
    const LONG style = DeviceWindows::style(window);
    setVisible((style & WS_VISIBLE) != 0);
    if (style != lastStyle) {
        lastStyle = style;
        update();
    }
    if (look == TaskBar && QTime::currentTime().minute() != shownMinute)
        update();
}

void DeviceWindowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    switch (look) {
    case TodayView: {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, fill.darker(130));
        gradient.setColorAt(1, fill.lighter(140));
        painter.fillRect(rect(), gradient);
        if (lastStyle & WS_VSCROLL) {
            const int w = qMax(4, width() / 40);
            painter.fillRect(QRect(width() - w, 0, w, height()), QColor(0, 0, 0, 60));
            painter.fillRect(QRect(width() - w, 0, w, height() / 3), QColor(0, 0, 0, 120));
        }
        break;
    }
    case TaskBar:
    case MenuBar: {
        painter.fillRect(rect(), fill);
        QFont font = painter.font();
        font.setPixelSize(qMax(8, height() / 2));
        font.setBold(look == MenuBar);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int margin = height() / 4;
        const QTime now = QTime::currentTime();
        shownMinute = now.minute();
        const QString right = look == TaskBar ? now.toString(QStringLiteral("hh:mm")) : rightText;
        painter.drawText(rect().adjusted(margin, 0, -margin, 0), Qt::AlignVCenter | Qt::AlignLeft, leftText);
        painter.drawText(rect().adjusted(margin, 0, -margin, 0), Qt::AlignVCenter | Qt::AlignRight, right);
        break;
    }
    case Plain:
        painter.fillRect(rect(), fill);
        break;
    }
}
