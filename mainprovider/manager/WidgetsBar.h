#pragma once

#include "WidgetsBarFile.h"
#include "ksmainprovider_export.h"

#include <QPointer>
#include <QRect>

class IApplication;
class KSObject;
class Widget;
class WidgetInstance;
class WidgetSignals;

// The widgets bar of the main screen: the strip of widget icons ("MAIN.WidgetsBarMask.
// WidgetsBar") in its mask, with its background and the button that slides it in and out.
// Keeps the bar's geometry file, the dock side and the place and size it evaluates to
// there, and the button's margin; sizes and places the bar for the view, slides it in or
// out and puts icons into the strip, readied and with their iconize signals connected.
// The main provider owns it and tells it when the view, the settings or the catalogue
// change.
class KSMAINPROVIDER_EXPORT WidgetsBar
{
public:
    explicit WidgetsBar(WidgetSignals &widgetSignals);

    // The core the bar's objects, files and settings are reached through.
    void setApplication(IApplication *application) { app = application; }
    // The strip of icons, once the main screen is loaded; null when it has none.
    void setObject(KSObject *object);
    KSObject *object() const;

    // At start-up: the left dock, the geometry file read and the bar's background (when
    // it is a shape) filled with the file's colour and opacity.
    void setUp();
    // Reads the widgets-bar geometry expressions and fill of widgetsbar[.vga].xml.
    void readFile();
    // The bar button's margin: 20 (40 on VGA) plus the menu bar's height outside full
    // screen, or "main/barButtonMargin" when it is set.
    void updateButtonMargin();
    // The bar button's image and the strip's direction for the dock side in the settings
    // (the side's image also on a normal screen when forced). The caller resizes the
    // screen's objects after it.
    void updateButtonDock(bool forceImage);
    // Whether the dock side in the settings differs from the bar's.
    bool dockSettingChanged() const;
    // Sizes and places the bar, its mask and background for the view's size.
    void resize();
    // Slides the bar in or out at its dock side and places its button; no animation.
    // "main/barVisible" remembers it.
    void showHide(bool show);
    // Slides the bar out when it stands at its place, else in.
    void toggle();
    // Moves a widget standing partly under the bar, while the bar is slid in, beside it,
    // away from the edge the bar stands at, as far as the view leaves room.
    void keepClear(KSObject *widget) const;

    // Makes an object the widget's bar icon: its drop key, drag and the object file it
    // turns into.
    static void initIcon(Widget *widget, KSObject *icon);
    // Loads the bar icon of a widget the catalogue reader added and puts it into the
    // strip; null when the widget has none or it did not load.
    KSObject *loadIcon(Widget *widget);
    // Loads the icon of a widget's instance into the strip under the instance's id, unless
    // the widget has one there already; null when it has none, one is there, there is no
    // strip or it did not load.
    KSObject *loadInstanceIcon(Widget *widget, const QString &instanceId);
    // Puts the icon into the strip, the way a drop on the bar would.
    void add(KSObject *icon);
    // Loads the icon of the instance's widget into the strip, unless it has one there
    // already, and readies it.
    void loadWidgetIcon(WidgetInstance *instance);
    // Makes an object the widget's bar icon, says "onWidgetLoad" to it and connects its
    // iconize signals.
    void readyIcon(Widget *widget, KSObject *icon);

    int dock() const { return currentDock; }
    QRect geometry() const { return QRect(barX, barY, barWidth, barHeight); }
    float buttonMargin() const { return barButtonMargin; }
    const WidgetsBarFile &file() const { return barFile; }

private:
    // Whether the bar's mask stands at its place, slid in.
    bool shown(KSObject *mask) const;
    // Tells the notes of unreadable files to stand beside the bar's place.
    void keepNotesClear(KSObject *mask) const;

    WidgetSignals &widgetSignals;  // where the icons' iconize signals are connected
    IApplication *app = nullptr;   // the core
    QPointer<KSObject> widgetsBar; // "MAIN.WidgetsBarMask.WidgetsBar"
    WidgetsBarFile barFile;        // the widgets bar's geometry expressions and fill
    int barX = 0;                  // evaluated widgets-bar geometry
    int barY = 0;
    int barWidth = 0;
    int barHeight = 0;
    int currentDock = 0;           // dock side of the bar: 0 left, 1 right, 2 top, 3 bottom
    bool barBackIsShape = false;   // the bar's background object is a shape
    float barButtonMargin = 20.0f; // margin used to place the widgets-bar button
};
