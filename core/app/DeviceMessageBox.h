#pragma once

#include <QFont>
#include <QMessageBox>
#include <QRect>

#include <functional>

class QLabel;
class QScrollArea;

// A message box of a person's run that stands over the device's screen, not wherever the
// window system would put it: centred on that screen, or covering it when the box asks to
// be maximised, and never larger than it, frame and all. Its text is plain; lines wider
// than the screen wrap (between words, or inside a word too long for a line), and a text
// taller than the screen scrolls. Without a device screen it is an ordinary message box.
// The screen is looked up again while the box is open: the engine's window may settle
// into the Today screen, or the device turn, after the box showed.
class DeviceMessageBox : public QMessageBox
{
public:
    // `deviceScreen` gives the device's screen in the window system's coordinates, an
    // empty rectangle where it is not known.
    DeviceMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                     std::function<QRect()> deviceScreen, bool maximized);

protected:
    bool event(QEvent *event) override;

private:
    void fit();
    int besideText() const;

    std::function<QRect()> deviceScreen; // where the device's screen is now
    QRect screen;                   // the device's screen as last found
    bool maximized = false;         // the box covers the whole screen
    QString fullText;               // the text as given
    QLabel *label = nullptr;        // the box's text label, inside `scroll`
    QScrollArea *scroll = nullptr;  // scrolls a text taller than the screen
    int wrappedAt = -1;             // the width the label's text was last wrapped to
    QSize fittedRoom;               // the room the box was last fitted to
    int fittedTextRoom = -1;        // the width its text had then
    QFont fittedFont;               // the label's font then
    QSize fittedSize;               // the size the box took then
    bool fitting = false;           // fit() is running
};
