#pragma once

#include "PlatformTypes.h"

#include <QColor>
#include <QWidget>

class QTimer;

// A native widget that shows one device window of the Today screen. It follows the
// window's place, size, visibility and style in the device's window table (the window may
// be moved by another process), and under X11 it gives the device window its X window, so
// that a window of another process can sit inside it.
class DeviceWindowView : public QWidget
{
    Q_OBJECT
public:
    // How the shell draws the window.
    enum Look { Plain, TaskBar, MenuBar, TodayView };

    DeviceWindowView(HWND hwnd, Look look, const QColor &fill, QWidget *parent);

    HWND hwnd() const { return window; }
    void setTexts(const QString &left, const QString &right);
    // Follows the device window; a window that is gone is hidden.
    void sync();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleClock();

    HWND window = 0;   // the device window shown
    Look look = Plain; // how it is drawn
    QColor fill;       // its background
    QString leftText;  // texts of a bar, at its left and right ends
    QString rightText;
    LONG lastStyle = 0; // the style last drawn (the scroll bar comes and goes with it)
    int shownMinute = -1; // the minute the task bar's clock shows
    QTimer *clock = nullptr; // the task bar's: fires when the next minute begins
};
