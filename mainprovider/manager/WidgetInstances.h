#pragma once

#include <QHash>
#include <QString>

class KSObject;
class Snapper;
class WidgetCatalogue;
class WidgetInstance;
class WidgetSignals;

// The open widgets of the main provider by instance id, one table for each half (0
// portrait, 1 landscape); owns them. Every instance stands in its widget's list of the
// same half, and freeing one takes it out of that list, of its table and of the snapper
// first, and out of its object's userData. A loaded object is tied to its instance here;
// loading objects and calling their scripts stay with the parts that make the instances.
class WidgetInstances
{
public:
    WidgetInstances(Snapper &snapper, const WidgetCatalogue &catalogue, WidgetSignals &widgetSignals);
    // Deletes the instances that are left.
    ~WidgetInstances();
    WidgetInstances(const WidgetInstances &) = delete;
    WidgetInstances &operator=(const WidgetInstances &) = delete;

    // The open widgets of a half by instance id.
    QHash<QString, WidgetInstance *> &operator[](int half) { return tables[half]; }
    const QHash<QString, WidgetInstance *> &operator[](int half) const { return tables[half]; }

    // A new instance with that id in a half, of the widget the catalogue has for it (none
    // for one it lacks), opened in `window`; one of the same id there is freed first.
    WidgetInstance *create(int half, const QString &id, int window);
    // Ties a loaded object to the instance of its id in a half; `full` also sets its drop
    // key and icon file and connects its drag and iconize signals.
    void complete(int half, KSObject *object, bool full);
    // Ties an object loaded into the widgets cache to the instance of its id in a half, as
    // complete with `full` does, except that the widget's drop key is added to the one the
    // object file gave it.
    void completeCached(int half, KSObject *object);
    // Frees an instance of a half.
    void remove(int half, WidgetInstance *instance);
    // The instance an object's userData names, when it is one of ours and still open.
    WidgetInstance *instanceOf(KSObject *object) const;
    // Frees every instance of both halves, each out of the snapper first.
    void deleteAll();

private:
    // complete's work: `addDropKey` adds the widget's drop key to the object's own instead
    // of replacing it.
    void tie(int half, KSObject *object, bool full, bool addDropKey);

    Snapper &snapper;                          // the provider's snapper, where the instances stand
    const WidgetCatalogue &catalogue;          // the installed widgets the instances are of
    WidgetSignals &widgetSignals;              // where a completed object's signals are connected
    QHash<QString, WidgetInstance *> tables[2]; // open widgets by instance id, portrait and landscape; owned
};
