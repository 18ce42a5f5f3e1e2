#pragma once

#include "SnapPoint.h"
#include "ksmainprovider_export.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class KSObject;
class WidgetInstance;

// One installed widget of the catalogue, read from its Widget element in widgets.xml.
// Owned by the main provider's catalogue.
class KSMAINPROVIDER_EXPORT Widget : public QObject
{
    Q_OBJECT

public:
    explicit Widget(QObject *parent = nullptr);

    // Whether `id` can be a widget's unique id. The id is the stem of instance ids (which
    // are object ids, so part of dotted object paths), a settings group and an entry of
    // "main/loadAtStartup", so it must be non-empty and hold none of the characters those
    // forms are built with: ".", "%", ";", "|", "/", "\" and "->", nor a control
    // character (U+0000 to U+001F). The catalogue reader skips other ids and the
    // installer refuses them.
    static bool isValidUniqueId(const QString &id);

    // Whether the entry names an icon. Without an Icon (or with an empty one) the icon file
    // is the application directory itself, and a name ending in a separator is a folder:
    // such a widget has no icon in the bar and never turns into one.
    bool hasIcon() const;

    QString uniqueId;                  // key of the catalogue, settings group, stem of instance ids
    bool generator = false;            // each drag out of the bar opens a new instance
    QString iconFile;                  // application directory + the icon's object file or image
    QString objectFile;                // application directory + the widget's object file
    QString about;                     // text of the selector's About
    QString friendlyName;              // name shown to the user
    QString configurator;              // plug-in that builds the widget's settings panel
    QPointer<KSObject> barIcon;        // the widget's icon in the widgets bar, while it exists
    QList<QPointer<WidgetInstance>> instances[2]; // open instances, portrait and landscape half
    SnapPoint snapPoints[MaxSnapPoints]; // the widget's own snap points
    int snapPointCount = 0;            // how many of them are set; 0 for the four corners
    QString snapKey;                   // only widgets with equal keys snap to each other
};
