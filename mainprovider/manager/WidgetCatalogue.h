#pragma once

#include "CatalogueIds.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QGraphicsScene;
class Widget;

// The installed widgets by unique id, read from the catalogue file widgets.xml of the
// application directory; owns them. Reading only adds: an id held already keeps its entry.
// What the last read found (a file that breaks off, a duplicate entry) is kept to be said
// once the caller has done with the widgets it added.
class WidgetCatalogue
{
public:
    WidgetCatalogue() = default;
    ~WidgetCatalogue();
    WidgetCatalogue(const WidgetCatalogue &) = delete;
    WidgetCatalogue &operator=(const WidgetCatalogue &) = delete;

    // Reads widgets.xml of `appPath` into the catalogue and returns the ids of the widgets
    // it added, in file order. A missing file leaves the catalogue as it is; a malformed
    // one keeps what was read before the fault.
    QStringList read(const QString &appPath);
    // Says what the last read found as a note on `scene` and in the log, or takes a
    // former note away after a whole read without a duplicate.
    void tell(QGraphicsScene *scene) const;

    // Whether the last read got through the whole file. Until one does, widgets may be
    // installed that the catalogue does not know, so no layout or start-up entry may be
    // dropped for naming a widget it lacks.
    bool complete() const { return whole; }

    Widget *value(const QString &uniqueId) const { return widgets_.value(uniqueId); }
    // The widget an instance id names, or null.
    Widget *widgetOf(const QString &instanceId) const;
    bool contains(const QString &uniqueId) const { return widgets_.contains(uniqueId); }
    int size() const { return widgets_.size(); }
    bool isEmpty() const { return widgets_.isEmpty(); }
    const QHash<QString, Widget *> &widgets() const { return widgets_; }
    // Takes the widget out; the caller owns it. Null for an id not held.
    Widget *take(const QString &uniqueId) { return widgets_.take(uniqueId); }
    // Frees every widget.
    void clear();

private:
    enum class Outcome { Missing, Unusable, BrokeOff, Duplicate, Clean };

    QHash<QString, Widget *> widgets_; // owned
    bool whole = true;                 // the last read got through the whole file
    Outcome outcome = Outcome::Clean;  // what the last read found
    QString path;                      // the file last read
    int errorLine = 0;                 // where it broke off or was unusable
    int errorColumn = 0;
    QString errorMessage;              // the reader's words for it
    CatalogueIds ids;                  // the ids the last read met, with its first duplicate
};
