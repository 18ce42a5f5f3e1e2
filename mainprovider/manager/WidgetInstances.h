#pragma once

#include <QHash>
#include <QString>

class KSObject;
class Snapper;
class Widget;
class WidgetInstance;

// The open widgets of the main provider by instance id, one table for each half (0
// portrait, 1 landscape); owns them. Every instance stands in its widget's list of the
// same half, and freeing one takes it out of that list, of its table and of the snapper
// first, and out of its object's userData. Loading objects and calling their scripts stay
// with the provider, which makes and frees the instances here.
class WidgetInstances
{
public:
    explicit WidgetInstances(Snapper &snapper);
    // Deletes the instances that are left.
    ~WidgetInstances();
    WidgetInstances(const WidgetInstances &) = delete;
    WidgetInstances &operator=(const WidgetInstances &) = delete;

    // The open widgets of a half by instance id.
    QHash<QString, WidgetInstance *> &operator[](int half) { return tables[half]; }
    const QHash<QString, WidgetInstance *> &operator[](int half) const { return tables[half]; }

    // A new instance of `widget` (null for one the catalogue lacks) with that id in a
    // half, opened in `window`; one of the same id there is freed first.
    WidgetInstance *create(int half, const QString &id, Widget *widget, int window);
    // Frees an instance of a half.
    void remove(int half, WidgetInstance *instance);
    // The instance an object's userData names, when it is one of ours and still open.
    WidgetInstance *instanceOf(KSObject *object) const;
    // Frees every instance of both halves, each out of the snapper first.
    void deleteAll();

private:
    Snapper &snapper;                          // the provider's snapper, where the instances stand
    QHash<QString, WidgetInstance *> tables[2]; // open widgets by instance id, portrait and landscape; owned
};
