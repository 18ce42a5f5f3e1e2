/*
 * Implements the base object's lifetime, its held resources and the defaults its kinds override.
 * The constructor sets the bit-field flags, which take no initialisers. The destructor gives back
 * what the object holds in its engine: handler records, waiting definitions, translators, cached
 * images and sounds, and the click sound. It touches the engine only while the QPointer still
 * points to one. Held resources live in the Rare block under handles from nextResourceHandle;
 * images are removed by path, sounds by handle.
 */
#include "KSObject.h"

#include "KSObjectTransformation.h"
#include "KSObject_p.h"
#include "LinearTransformation.h"
#include "ObjectResource.h"
#include "RenderEngine.h"
#include "ResourceManager.h"
#include "Sound.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QTranslator>
#include "OutsideXmlAttributes.h"

// Only warnings and worse are logged in this category unless logging rules turn on more.
Q_LOGGING_CATEGORY(lcObjects, "kestrox.core.objects", QtWarningMsg)

KSObject::KSObject(RenderEngine *e)
    : QObject(nullptr), engine(e), scriptObjectMade(false), scripted(false), scriptLinksDropped(false),
      namedInParent(false), acceptsDrop(false), toFrontOnDrag(true), invokeDropFailed(true), sizeCacheValid(false),
      iconizeDrops(false), deIconizeDrops(false), isIconized(false), reparentOnDrag(false), ignoreDragLock(false),
      clipsChildren(false), markedForDeletion(false), reparentOnDrop(false), checksGestures(false),
      dropBringToFront(true)
{
}

const KSObject::Rare &KSObject::rare() const
{
    // Objects without a block all read this one shared default, so reading never allocates; any
    // write must go through rareToSet.
    static const Rare defaults;
    return rarePart ? *rarePart : defaults;
}

KSObject::Rare &KSObject::rareToSet()
{
    if (!rarePart)
        rarePart = std::make_unique<Rare>();
    return *rarePart;
}

KSObject::~KSObject()
{
    // The engine can be gone before its objects; the QPointer then yields null, and only what the
    // object owns itself is freed.
    RenderEngine *e = engine.data();
    // An object deleted without Remove still has its handler records in the engine.
    if (e) {
        e->releaseEventHandlers(this);
        if (!pendingFunctions.isEmpty())
            e->forgetWaitingDefinitions(this);
    }
    delete eventHandlers;
    eventHandlers = nullptr;
    // Translators, resources and the click sound all live in the Rare block, so without one there
    // is nothing more to release.
    if (!rarePart)
        return;
    Rare &r = *rarePart;
    if (r.translators) {
        for (QTranslator *translator : qAsConst(*r.translators)) {
            // Each translator is taken out of the application before it is deleted.
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        delete r.translators;
        r.translators = nullptr;
    }
    if (r.resources) {
        for (ObjectResource *resource : qAsConst(*r.resources)) {
            // Cache entries are given back only while the engine lives, but the ObjectResource
            // itself is deleted either way.
            if (e) {
                QString name = resource->name;
                if (resource->kind == ObjectResource::Image)
                    e->getResourceManager()->RemoveImage(name);
                else
                    e->getResourceManager()->RemoveSound(name);
            }
            delete resource;
        }
        delete r.resources;
        r.resources = nullptr;
    }
    if (!r.clickSound.isEmpty() && e) {
        QString name = r.clickSound;
        e->getResourceManager()->RemoveSound(name);
    }
}

QGraphicsItem *KSObject::GetItem()
{
    return nullptr;
}

void KSObject::ChildRemoved(KSObject *) {}

void KSObject::ChildInserted(KSObject *) {}

void KSObject::tFinished(KSObject *, KSObjectTransformation *t)
{
    // A key-frame transformation tells how many of its key points are still ahead.
    int remaining = 0;
    // Other transformation kinds report 0 remaining points.
    if (auto *linear = qobject_cast<LinearTransformation *>(t))
        remaining = linear->remainingPoints();
    // The script handler runs only with a live engine; the signal below is emitted in every case.
    if (RenderEngine *e = engine.data())
        e->CallFunction(this, QStringLiteral("onTransformFinished"), QList<QScriptValue>() << QScriptValue(remaining));
    emit transformFinished(this, t);
}

// ---------------------------------------------------------------------------------------
// Resources held in the engine's cache for the object's life.

void KSObject::createImageResource(QString path)
{
    RenderEngine *e = engine.data();
    if (!e)
        return;
    Rare &r = rareToSet();
    if (!r.resources)
        r.resources = new QHash<int, ObjectResource *>;
    // The returned image is not kept: the call puts it in the cache, and the record below keeps it
    // there until removal.
    e->getResourceManager()->GetImage(path); // lower-cases path
    auto *resource = new ObjectResource;
    resource->name = path;
    resource->kind = ObjectResource::Image;
    // Handles start at 1 and only grow, so no handle is reused within the object's life. Unlike
    // sounds, the handle is not returned: images are removed by path.
    r.resources->insert(r.nextResourceHandle++, resource);
}

void KSObject::removeImageResource(QString path)
{
    RenderEngine *e = engine.data();
    QHash<int, ObjectResource *> *resources = rare().resources;
    if (!resources || !e)
        return;
    // Images are held under their lower-cased name, like the rest of the image cache.
    const QString wanted = path.toLower();
    // Only the first matching image is released, so a path created twice needs two removals.
    for (auto it = resources->begin(); it != resources->end(); ++it) {
        ObjectResource *resource = it.value();
        if (resource->kind == ObjectResource::Image && resource->name == wanted) {
            QString name = resource->name;
            e->getResourceManager()->RemoveImage(name);
            // The loop returns right after the erase, so the invalidated iterator is never
            // advanced.
            resources->erase(it);
            delete resource;
            return;
        }
    }
}

int KSObject::createSoundResource(QString path)
{
    RenderEngine *e = engine.data();
    if (!e)
        return 0;
    Rare &r = rareToSet();
    if (!r.resources)
        r.resources = new QHash<int, ObjectResource *>;
    auto *resource = new ObjectResource;
    // playSound checks the sound before use, so a null sound here only leaves the handle silent.
    resource->sound = e->getResourceManager()->GetSound(path);
    resource->name = path;
    resource->kind = ObjectResource::SoundKind;
    const int handle = r.nextResourceHandle++;
    r.resources->insert(handle, resource);
    return handle;
}

void KSObject::playSound(int resId)
{
    QHash<int, ObjectResource *> *resources = rare().resources;
    if (!resources)
        return;
    // value() gives null for an unknown handle, 0 among them, and the check below then does
    // nothing.
    ObjectResource *resource = resources->value(resId);
    if (resource && resource->kind == ObjectResource::SoundKind && resource->sound)
        resource->sound->playAsync();
}

void KSObject::removeSoundResource(int resId)
{
    RenderEngine *e = engine.data();
    QHash<int, ObjectResource *> *resources = rare().resources;
    if (!resources || !e)
        return;
    ObjectResource *resource = resources->value(resId);
    // A handle that names an image is left alone here.
    if (!resource || resource->kind != ObjectResource::SoundKind)
        return;
    QString name = resource->name;
    e->getResourceManager()->RemoveSound(name);
    resources->remove(resId);
    delete resource;
}

// ---------------------------------------------------------------------------------------

void KSObject::setIconizeObjectFile(QString fileName, bool iconized)
{
    rareToSet().iconizeObjectFile = fileName;
    isIconized = iconized;
}

KSObjectTransformation *KSObject::transform() const
{
    return transformation.data();
}

KSObject *KSObject::getChild(QString &childId)
{
    for (KSObject *child : qAsConst(children)) {
        // The first child in list order with that id is returned; later duplicates are never
        // found.
        if (child->id == childId)
            return child;
    }
    return nullptr;
}

QScriptValue KSObject::scriptThis()
{
    RenderEngine *e = engine.data();
    // Without an engine the value stored on the object is returned, which may not have been made
    // yet.
    return e ? e->scriptValue(this) : scriptObject;
}

void KSObject::SetProperty(QString &name, QScriptValue &value)
{
    // Without an engine the property goes straight onto the stored script value, keeping the flags
    // of an existing property.
    if (RenderEngine *e = engine.data())
        e->setScriptProperty(this, name, value);
    else
        scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

void KSObject::BeginLoadFromXML(const OutsideXmlAttributes &) {}
bool KSObject::endElement(const QString &) { return false; }
bool KSObject::startElement(const QString &, const OutsideXmlAttributes &) { return false; }

void KSObject::scheduleForRemoval()
{
    // The flag is set before deleteLater so code running before control returns to the event loop
    // can see the object is going.
    markedForDeletion = true;
    deleteLater();
}

void KSObject::dragStarted(QPointF) {}
void KSObject::onDrag() {}
// By default the object's own item is what drops land on.
QGraphicsItem *KSObject::DropTragetItem() { return GetItem(); }
bool KSObject::DropFailed(KSObject *) { return true; }
