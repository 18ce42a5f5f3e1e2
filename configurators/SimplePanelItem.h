#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QVariant>

class SettingsStore;
class QImage;
class QPainter;

// What every row of a settings panel has besides its graphics item: the value it shows
// and stores, where it stores it, whether the user changed it, and the common look (a
// light grey frame and the label on the left). Rows derive from QGraphicsItem first and
// from this class second.
class SimplePanelItem
{
public:
    SimplePanelItem(const QString &label, float width, int rowHeight);
    virtual ~SimplePanelItem();

    virtual void setWidth(float width) = 0;
    // Stores the value: the settings file for a native row, else the settings store.
    virtual void save() = 0;
    // Shows the value.
    virtual void updateDisplay() = 0;

    QVariant value;             // the value shown and stored
    QString configPath;         // the setting's key
    QString key;                // settings group: the entry's Key when native, else the widget's id
    bool native = false;        // the value lives directly in the settings file
    bool requiresReset = false; // saving shows the soft-reset notice
    bool changed = false;       // changed by the user since the last save
    SettingsStore *settingsStore = nullptr; // the settings store; null when there is none

    // The panels' shared pictures ("images/app/on-switch.png", ...), read from the
    // application directory at their first use.
    static const QImage &image(const char *name);

protected:
    // Writes `v` where this row's value lives.
    void store(const QVariant &v);
    // The frame and the label, the label in a box `labelWidth` wide.
    void paintCommon(QPainter *painter, int labelWidth);
    // Sets the width and the rectangle's width.
    void resize(float width);
    // Where the value of a list or file row starts: the larger of the label's width + 40
    // and half the row.
    float pickedValueX() const;
    // A list or file row: the arrow on the right, the frame, the label on the left half
    // and the value's text from `valueX`.
    void paintPicked(QPainter *painter, const QString &display, float valueX);

    QRectF rect;   // (0, 0, width, rowHeight)
    QFont font;    // Tahoma, a third of the row height
    QString label; // the setting's name
    float width;   // the panel's width
    int rowHeight; // one row's height
};
