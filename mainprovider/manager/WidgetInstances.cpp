/*
 * Keeps each half's table and the widget's list for that half in step: create and remove change
 * both. Both clear an object's userData only when it still points at the instance being freed,
 * because a shared object may already point at the other half's instance. An instance is made
 * before its object loads, with a null object; tie later links the object and the instance both
 * ways.
 */
#include "WidgetInstances.h"

#include "KSObject.h"
#include "Manager_p.h"
#include "Snapper.h"
#include "Widget.h"
#include "WidgetCatalogue.h"
#include "WidgetInstance.h"
#include "WidgetSignals.h"

#include <QPointer>

WidgetInstances::WidgetInstances(Snapper &snapper, const WidgetCatalogue &catalogue, WidgetSignals &widgetSignals)
    : snapper(snapper), catalogue(catalogue), widgetSignals(widgetSignals)
{
}

WidgetInstances::~WidgetInstances()
{
    deleteAll();
}

WidgetInstance *WidgetInstances::create(int half, const QString &id, int window)
{
    Widget *widget = catalogue.widgetOf(id);
    // An old instance with the same id is freed the way remove frees one, so no list, snapper
    // entry or userData is left pointing at it.
    if (WidgetInstance *old = tables[half].value(id)) {
        qCWarning(lcManager) << "instance" << id << "replaced";
        if (Widget *oldWidget = old->widget)
            oldWidget->instances[half].removeAll(QPointer<WidgetInstance>(old));
        tables[half].remove(id);
        snapper.remove(&old->snapEntry);
        if (old->object && old->object->userData == old)
            old->object->userData = nullptr;
        delete old;
    }
    auto *instance = new WidgetInstance;
    instance->widget = widget;
    instance->window = window;
    instance->id = id;
    // An id the catalogue lacks gives an instance with no widget, which stands only in the table.
    if (instance->widget)
        instance->widget->instances[half].append(instance);
    tables[half].insert(id, instance);
    return instance;
}

void WidgetInstances::complete(int half, KSObject *object, bool full)
{
    tie(half, object, full, false);
}

void WidgetInstances::completeCached(int half, KSObject *object)
{
    tie(half, object, true, true);
}

void WidgetInstances::tie(int half, KSObject *object, bool full, bool addDropKey)
{
    if (!object)
        return;
    WidgetInstance *instance = tables[half].value(object->id);
    // An object whose id has no instance in this half is left untouched.
    if (!instance)
        return;
    instance->object = object;
    object->userData = instance;
    // Without full, only the two-way link is set; the drop key, icon file and signals stay as they
    // were.
    if (!full)
        return;
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    // Generators get a drop key of their own, apart from other widgets.
    const QString dropKey = generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    if (addDropKey)
        object->rareToSet().dropKey += dropKey;
    else
        object->rareToSet().dropKey = dropKey;
    // A widget with no icon gets an empty icon file.
    if (widget)
        object->setIconizeObjectFile(widget->hasIcon() ? widget->iconFile : QString(), false);
    widgetSignals.watchWidget(object, generator);
}

void WidgetInstances::remove(int half, WidgetInstance *instance)
{
    if (!instance)
        return;
    if (Widget *widget = instance->widget) {
        widget->instances[half].removeAll(QPointer<WidgetInstance>(instance));
        // This also drops entries whose instance was deleted elsewhere, since their QPointers have
        // turned null.
        widget->instances[half].removeAll(QPointer<WidgetInstance>());
    }
    // The table may already hold a newer instance under this id; only this instance is taken out.
    if (tables[half].value(instance->id) == instance)
        tables[half].remove(instance->id);
    snapper.remove(&instance->snapEntry);
    if (instance->object && instance->object->userData == instance)
        instance->object->userData = nullptr;
    delete instance;
}

WidgetInstance *WidgetInstances::instanceOf(KSObject *object) const
{
    if (!object || !object->userData)
        return nullptr;
    // userData is any loader's pointer: it names one of our instances only when it is
    // one that is still open.
    for (const QHash<QString, WidgetInstance *> &half : tables) {
        for (WidgetInstance *instance : half) {
            // The stored pointer is compared, never dereferenced, until it is found among the open
            // instances of either half.
            if (static_cast<void *>(instance) == object->userData)
                return instance;
        }
    }
    return nullptr;
}

void WidgetInstances::deleteAll()
{
    for (QHash<QString, WidgetInstance *> &half : tables) {
        for (WidgetInstance *instance : qAsConst(half)) {
            // The widgets' lists hold QPointers, which turn null as each instance is deleted;
            // remove prunes such entries later.
            snapper.remove(&instance->snapEntry);
            delete instance;
        }
        half.clear();
    }
}
