#include "KSObject.h"

#include "CaseInsensitivePath.h"
#include "KSGraphicEventObjectBase.h"
#include "KSObjectParser.h"
#include "KSObjectParserErrorHandler.h"
#include "KSObjectTransformation.h"
#include "LinearTransformation.h"
#include "ObjectResource.h"
#include "OutsideXml.h"
#include "RenderEngine.h"
#include "ResourceManager.h"
#include "ScriptNumber_p.h"
#include "Sound.h"
#include "TransformationParam.h"
#include "VelocityTransformation.h"
#include "VelocityTransformationValue.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFile>
#include <QGraphicsItem>
#include <QLoggingCategory>
#include <QSet>
#include <QStringBuilder>
#include <QTransform>
#include <QTimeLine>
#include <QTranslator>
#include <QXmlAttributes>

#include <cmath>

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
    RenderEngine *e = engine.data();
    // An object deleted without Remove still has its handler records in the engine.
    if (e)
        e->releaseEventHandlers(this);
    delete eventHandlers;
    eventHandlers = nullptr;
    if (!rarePart)
        return;
    Rare &r = *rarePart;
    if (r.translators) {
        for (QTranslator *translator : qAsConst(*r.translators)) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        delete r.translators;
        r.translators = nullptr;
    }
    if (r.resources) {
        for (ObjectResource *resource : qAsConst(*r.resources)) {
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
    if (auto *linear = qobject_cast<LinearTransformation *>(t))
        remaining = linear->remainingPoints();
    if (RenderEngine *e = engine.data())
        e->CallFunction(this, QStringLiteral("onTransformFinished"), QList<QScriptValue>() << QScriptValue(remaining));
    emit transformFinished(this, t);
}

// ---------------------------------------------------------------------------------------
// Geometry. Each operation acts on the item; an object without an item ignores it.

void KSObject::rotate(qreal angle)
{
    if (!item)
        return;
    Matrix &m = ownMatrix();
    item->setTransform(QTransform().rotate(angle - m.rotationAngle), true);
    m.rotationAngle = angle;
    m.rotationAxis = QPoint(0, 0);
    InvalidateParentSizeCache();
}

void KSObject::rotate(qreal angle, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    Matrix &m = ownMatrix();
    t.rotate(angle - m.rotationAngle, Qt::ZAxis);
    t.translate(-x, -y);
    item->setTransform(t);
    m.rotationAngle = angle;
    m.rotationAxis = QPoint(x, y);
    InvalidateParentSizeCache();
}

static QTransform withScale(const QTransform &t, qreal xs, qreal ys)
{
    return QTransform(xs, t.m12(), t.m13(), t.m21(), ys, t.m23(), t.m31(), t.m32(), t.m33());
}

static QTransform withShear(const QTransform &t, qreal h, qreal v)
{
    return QTransform(t.m11(), h, t.m13(), v, t.m22(), t.m23(), t.m31(), t.m32(), t.m33());
}

void KSObject::scale(qreal xs, qreal ys)
{
    if (!item)
        return;
    item->setTransform(withScale(item->transform(), xs, ys));
    ownMatrix().xScale = xs;
    ownMatrix().yScale = ys;
    InvalidateParentSizeCache();
}

void KSObject::scale(qreal xs, qreal ys, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    t = withScale(t, xs, ys);
    t.translate(-x, -y);
    item->setTransform(t);
    ownMatrix().xScale = xs;
    ownMatrix().yScale = ys;
    InvalidateParentSizeCache();
}

void KSObject::shear(qreal h, qreal v)
{
    if (!item)
        return;
    item->setTransform(withShear(item->transform(), h, v));
    ownMatrix().hShear = h;
    ownMatrix().vShear = v;
    InvalidateParentSizeCache();
}

void KSObject::shear(qreal h, qreal v, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    t = withShear(t, h, v);
    t.translate(-x, -y);
    item->setTransform(t);
    ownMatrix().hShear = h;
    ownMatrix().vShear = v;
    InvalidateParentSizeCache();
}

void KSObject::setHShear(qreal h) { shear(h, vshear()); }
void KSObject::setVShear(qreal v) { shear(hshear(), v); }
void KSObject::setXScale(qreal xs) { scale(xs, yscale()); }
void KSObject::setYScale(qreal ys) { scale(xscale(), ys); }
qreal KSObject::angle() { return matrixState().rotationAngle; }
qreal KSObject::xscale() { return matrixState().xScale; }
qreal KSObject::yscale() { return matrixState().yScale; }
qreal KSObject::hshear() { return matrixState().hShear; }
qreal KSObject::vshear() { return matrixState().vShear; }
QPoint KSObject::getRotationAxis() { return matrixState().rotationAxis; }

const KSObject::Matrix &KSObject::matrixState() const
{
    static const Matrix untransformed;
    return matrix ? *matrix : untransformed;
}

KSObject::Matrix &KSObject::ownMatrix()
{
    if (!matrix)
        matrix = std::make_unique<Matrix>();
    return *matrix;
}

void KSObject::moveBy(int dx, int dy)
{
    if (!item)
        return;
    item->moveBy(dx, dy);
    InvalidateParentSizeCache();
}

void KSObject::setPos(int x, int y)
{
    if (!item)
        return;
    item->setPos(x, y);
    InvalidateParentSizeCache();
}

void KSObject::setX(int x)
{
    if (!item)
        return;
    item->setPos(x, item->pos().y());
    InvalidateParentSizeCache();
}

void KSObject::setY(int y)
{
    if (!item)
        return;
    item->setPos(item->pos().x(), y);
    InvalidateParentSizeCache();
}

int KSObject::x() { return item ? static_cast<int>(item->pos().x()) : 0; }
int KSObject::y() { return item ? static_cast<int>(item->pos().y()) : 0; }
qreal KSObject::getOpacity() { return item ? item->opacity() : 1.0; }

void KSObject::setOpacity(qreal op)
{
    if (item)
        item->setOpacity(op);
}

qreal KSObject::zValue() { return item ? item->zValue() : 0; }

void KSObject::setZValue(qreal z)
{
    if (item)
        item->setZValue(z);
}

bool KSObject::visible() { return item && item->isVisible(); }
bool KSObject::getVisible() { return visible(); }

void KSObject::setVisible(bool v)
{
    if (!item)
        return;
    InvalidateParentSizeCache();
    item->setVisible(v);
}

void KSObject::setAcceptHoverEvents(bool enabled)
{
    if (item)
        item->setAcceptHoverEvents(enabled);
}

bool KSObject::acceptHoverEvents() { return item && item->acceptHoverEvents(); }
int KSObject::width() { return item ? static_cast<int>(item->boundingRect().width()) : 0; }
int KSObject::height() { return item ? static_cast<int>(item->boundingRect().height()) : 0; }
int KSObject::swidth()
{
    return static_cast<int>(static_cast<float>(width()) * static_cast<float>(matrixState().xScale));
}
int KSObject::sheight()
{
    return static_cast<int>(static_cast<float>(height()) * static_cast<float>(matrixState().yScale));
}

void KSObject::scaleToSize(int w, int h)
{
    const int ownWidth = width();
    const int ownHeight = height();
    if (!item || ownWidth == 0 || ownHeight == 0)
        return;
    scale(static_cast<float>(w) / static_cast<float>(ownWidth), static_cast<float>(h) / static_cast<float>(ownHeight));
}

// ---------------------------------------------------------------------------------------
// Size cache: the combined size of the object and its visible children, kept until
// something below changes.

void KSObject::UpdateSizeCache()
{
    if (sizeCacheValid)
        return;
    const QRectF own = item ? item->boundingRect() : QRectF();
    sizeCacheRect = own;
    fullRect = own;
    for (KSObject *child : qAsConst(children)) {
        QGraphicsItem *childItem = child->GetItem();
        if (childItem)
            fullRect = fullRect.united(childItem->mapRectToParent(childItem->boundingRect()));
        if (!child->visible())
            continue;
        child->UpdateSizeCache();
        const QRectF &c = child->sizeCacheRect;
        const qreal right = child->x() + c.width();
        if (sizeCacheRect.width() < right)
            sizeCacheRect.setWidth(right);
        const qreal bottom = child->y() + c.height();
        if (sizeCacheRect.height() < bottom)
            sizeCacheRect.setHeight(bottom);
        const int left = static_cast<int>(c.left()) + child->x();
        if (sizeCacheRect.left() > left && left < 0)
            sizeCacheRect.setLeft(left);
        const int top = static_cast<int>(c.top()) + child->y();
        if (sizeCacheRect.top() > top && top < 0)
            sizeCacheRect.setTop(top);
    }
    sizeCacheValid = true;
}

void KSObject::InvalidateSizeCache()
{
    sizeCacheValid = false;
    if (parent) {
        QGraphicsItem *parentItem = parent->GetItem();
        if (!parentItem || !(parentItem->flags() & QGraphicsItem::ItemClipsChildrenToShape))
            InvalidateParentSizeCache();
    }
}

void KSObject::InvalidateParentSizeCache()
{
    if (parent)
        parent->InvalidateSizeCache();
}

QRectF KSObject::fullBoundingRect()
{
    UpdateSizeCache();
    return fullRect;
}

int KSObject::cwidth()
{
    if (clipsChildren)
        return item ? static_cast<int>(item->boundingRect().width()) : 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.width());
}

int KSObject::cheight()
{
    if (clipsChildren)
        return item ? static_cast<int>(item->boundingRect().height()) : 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.height());
}

int KSObject::cdx()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.left());
}

int KSObject::cdy()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.top());
}

int KSObject::scdx()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(static_cast<float>(sizeCacheRect.left()) * static_cast<float>(matrixState().xScale));
}

int KSObject::scdy()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(static_cast<float>(sizeCacheRect.top()) * static_cast<float>(matrixState().yScale));
}

int KSObject::scwidth()
{
    return static_cast<int>(static_cast<float>(cwidth()) * static_cast<float>(matrixState().xScale));
}
int KSObject::scheight()
{
    return static_cast<int>(static_cast<float>(cheight()) * static_cast<float>(matrixState().yScale));
}
int KSObject::cmiddleX() { return (cwidth() >> 1) + cdx(); }
int KSObject::cmiddleY() { return (cheight() >> 1) + cdy(); }
int KSObject::cpwidth() { return cwidth() + cdx(); }
int KSObject::cpheight() { return cheight() + cdy(); }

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
    e->getResourceManager()->GetImage(path); // lower-cases path
    auto *resource = new ObjectResource;
    resource->name = path;
    resource->kind = ObjectResource::Image;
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
    for (auto it = resources->begin(); it != resources->end(); ++it) {
        ObjectResource *resource = it.value();
        if (resource->kind == ObjectResource::Image && resource->name == wanted) {
            QString name = resource->name;
            e->getResourceManager()->RemoveImage(name);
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
        if (child->id == childId)
            return child;
    }
    return nullptr;
}

QScriptValue KSObject::scriptThis()
{
    RenderEngine *e = engine.data();
    return e ? e->scriptValue(this) : scriptObject;
}

void KSObject::SetProperty(QString &name, QScriptValue &value)
{
    if (RenderEngine *e = engine.data())
        e->setScriptProperty(this, name, value);
    else
        scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

void KSObject::BeginLoadFromXML(const QXmlAttributes &) {}
bool KSObject::endElement(const QString &) { return false; }
bool KSObject::startElement(const QString &, const QXmlAttributes &) { return false; }

void KSObject::scheduleForRemoval()
{
    markedForDeletion = true;
    deleteLater();
}

void KSObject::dragStarted(QPointF) {}
void KSObject::onDrag() {}
QGraphicsItem *KSObject::DropTragetItem() { return GetItem(); }
bool KSObject::DropFailed(KSObject *) { return true; }

// ---------------------------------------------------------------------------------------
// Drag, drop and iconize. The item's event base runs the drag itself; these are the
// object's side of it.

void KSObject::BeginDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer, bool lbutton,
                         bool rbutton, KSObject::TargetDragType flags)
{
    // An item that is no event base cannot be dragged.
    if (eventItem)
        eventItem->startDrag(source, scenePos, moveToPointer, centerOnPointer, lbutton, rbutton, flags);
}

void KSObject::setDragBounds(QRect &rect, KSObject::BoundingRectMode mode)
{
    dragBounds = rect;
    dragBoundingMode = mode;
}

void KSObject::setDragBounds(QRect &rect)
{
    dragBounds = rect;
}

float KSObject::getElasticThreshold() const
{
    return static_cast<float>(rare().elasticDragThreshold);
}

void KSObject::setElasticThreshold(float threshold)
{
    rareToSet().elasticDragThreshold = static_cast<int>(threshold);
}

void KSObject::stopDrag(bool emitFailed)
{
    KSGraphicEventObjectBase *base = KSGraphicEventObjectBase::fromItem(GetItem());
    if (!base)
        return;
    const bool running = base->dragFlags != 0;
    base->endDrag();
    if (running && emitFailed) {
        QPointF p = GetItem()->pos();
        emit dragFailed(this, p, nullptr);
        if (KSObject *source = base->touch().dragSource.data())
            source->DropFailed(this);
    }
}

// A target takes an object whose drop key occurs anywhere in its list of droppable items.
bool KSObject::AcceptsDrop(KSObject *object)
{
    return object && rare().droppableItems.indexOf(object->rare().dropKey) != -1;
}

void KSObject::ObjectDropped(KSObject *object, QPointF pos)
{
    RenderEngine *e = engine.data();
    KSObject *result = object;
    if (deIconizeDrops)
        result = object->Iconize(false, this);
    else if (iconizeDrops)
        result = object->Iconize(true, this);
    else if (reparentOnDrop && e)
        e->Reparent(object, this);
    // The swap could not load its replacement: there is nothing to place or announce.
    if (!result)
        return;
    // The middle of the object and its children lands on the drop point.
    result->setPos(static_cast<int>(pos.x()) - result->cmiddleX(), static_cast<int>(pos.y()) - result->cmiddleY());
    if (dropBringToFront && e)
        e->BringToFront(result);
    emit dropped(result, pos);
}

KSObject *KSObject::Iconize(bool toIcon, KSObject *newParent)
{
    RenderEngine *e = engine.data();
    if (isIconized == toIcon || rare().iconizeObjectFile.isEmpty() || !e) {
        if (newParent && newParent != parent && e)
            e->Reparent(this, newParent);
        return this;
    }

    // The widget manager may give the replacement's id, user data and load flag, or a
    // ready object.
    void *newUserData = nullptr;
    bool raiseOnLoad = true;
    QString newId;
    KSObject *newObj = nullptr;
    emit iconizing(toIcon, this, &newUserData, &raiseOnLoad, &newId, &newObj);

    if (newId.isEmpty()) {
        if (e->hasScriptFunction(this, QStringLiteral("onIconizing"))) {
            QScriptValue ev = e->getScriptEngine()->newObject();
            ev.setProperty(QStringLiteral("item"), scriptThis());
            e->CallFunction(this, QStringLiteral("onIconizing"), QList<QScriptValue>() << ev);
        }
        e->Remove(this, true);
        e->getScriptEngine()->collectGarbage();
    } else {
        // This object stays where it is; its drag ends and it goes back to its source.
        stopDrag(true);
    }

    if (newObj)
        e->Reparent(newObj, newParent);
    else
        newObj = e->Load(rare().iconizeObjectFile, newParent, newId.isEmpty() ? id : newId, raiseOnLoad, newUserData);
    if (newObj)
        newObj->isIconized = toIcon;
    emit iconized(toIcon, newObj);
    return newObj;
}

void KSObject::emitDragFailed(QPointF &scenePos, KSObject *bestCandidate)
{
    emit dragFailed(this, scenePos, bestCandidate);
}

// ---------------------------------------------------------------------------------------
// Transformations. An object carries at most one, created here without a Qt parent and
// owned through `transformation`: every create operation that gets past its argument
// checks first stops the current one (without its "finished"), hands it to deferred
// deletion, then puts the new one in its place. A new transformation waits for
// playTransformation.

void KSObject::createTransformationL(QScriptValue param, int duration, int fps, QString curve)
{
    if (param.isQObject())
        createTransformation(qobject_cast<TransformationParam *>(param.toQObject()), duration, fps, curve, true);
}

void KSObject::setTransformationPoint(QScriptValue param)
{
    if (param.isQObject())
        setTransformationPoint(qobject_cast<TransformationParam *>(param.toQObject()));
}

void KSObject::createTransformationLSynch(QScriptValue param, QScriptValue synchObjectTransform)
{
    if (param.isQObject() && synchObjectTransform.isQObject())
        createTransformation(qobject_cast<TransformationParam *>(param.toQObject()),
                             qobject_cast<KSObject *>(synchObjectTransform.toQObject()));
}

void KSObject::createTransformation(QString propName, bool direction, qreal desValue, qreal accel, int accelTime,
                                    bool ignoreEndValue, bool stopOnZeroVelocity, int startVelocity, int velocity)
{
    // A positive acceleration lets the velocity grow until accelTime, up to `velocity`; a
    // negative one holds the start velocity until accelTime and then brakes down to
    // `velocity` (with no floor when none is given).
    if (accel >= 0)
        createTransformationEx(propName, direction, desValue, accel, accelTime, 0, 2147483647, ignoreEndValue,
                               stopOnZeroVelocity, startVelocity, 0, velocity);
    else
        createTransformationEx(propName, direction, desValue, 0, 0, -accel, accelTime, ignoreEndValue,
                               stopOnZeroVelocity, startVelocity, velocity == 2147483647 ? -2147483647 : velocity,
                               2147483647);
}

void KSObject::createTransformationEx(QString propName, bool direction, qreal desValue, qreal accel, int accelEndTime,
                                      qreal decel, int decelStartTime, bool ignoreEndValue, bool stopOnZeroVelocity,
                                      int startVelocity, int minVelocity, int maxVelocity)
{
    stopTransformation();
    // Positions and angles move in whole steps toward a whole target; scales keep fractions.
    if (propName == QLatin1String("x") || propName == QLatin1String("y") || propName == QLatin1String("angle")) {
        accel = std::trunc(accel);
        decel = std::trunc(decel);
        desValue = std::trunc(desValue);
    }
    auto *t = new VelocityTransformation;
    t->accel = static_cast<float>(accel);
    t->decel = static_cast<float>(decel);
    t->desValue = static_cast<float>(desValue);
    t->maxVelocity = maxVelocity;
    t->minVelocity = minVelocity;
    t->startVelocity = startVelocity;
    t->accelEndTime = static_cast<float>(accelEndTime);
    t->decelStartTime = static_cast<float>(decelStartTime);
    // An unknown property name leaves the transformation without an accessor: it replaces
    // the previous one but never starts.
    t->setObject(this, VelocityTransformationValue::create(propName, this));
    t->ignoreEndValue = ignoreEndValue;
    t->stopOnZeroVelocity = stopOnZeroVelocity;
    t->direction = direction;
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::createTransformation(TransformationParam *param, int duration, int fps, QString curve,
                                    bool emitOnPoints)
{
    if (!param)
        return;
    stopTransformation();
    // The time line belongs to the transformation, which hands it back to the engine when
    // it goes. Qt refuses a duration below 1 ms (and would keep its default of a second):
    // such a move ends at the time line's first tick instead.
    auto *timeLine = new QTimeLine(qMax(duration, 1));
    if (RenderEngine *e = engine.data())
        e->TimeLineCreated(timeLine);
    // A frame count beyond the int range (a huge duration times a huge rate) is clamped.
    timeLine->setFrameRange(0, scriptNumberToInt(duration / 1000.0 * fps));
    QEasingCurve easing;
    if (LinearTransformation::curveForName(curve, &easing))
        timeLine->setEasingCurve(easing);
    auto *t = new LinearTransformation;
    t->setObject(this);
    t->addPoint(param, false);
    t->setTimeLine(timeLine, false);
    t->emitOnPoints = emitOnPoints;
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::createTransformation(TransformationParam *param, KSObject *synchObj)
{
    if (!param || !synchObj)
        return;
    auto *leader = qobject_cast<LinearTransformation *>(synchObj->transform());
    if (!leader)
        return;
    // The shared time line stays the leader's: this transformation follows its frames.
    QTimeLine *shared = leader->getTimeLine();
    stopTransformation();
    auto *t = new LinearTransformation;
    t->setObject(this);
    t->addPoint(param, false);
    t->setTimeLine(shared, true);
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::setTransformationPoint(TransformationParam *param)
{
    auto *t = qobject_cast<LinearTransformation *>(transformation.data());
    if (param && t)
        t->addPoint(param, true);
}

void KSObject::stopTransformation(QScriptValue transform)
{
    KSObjectTransformation *t = transformation.data();
    if (!transform.isString() || !t)
        return;
    const QString words = transform.toString();
    int mask = 0;
    if (words.contains(QLatin1String("translation")))
        mask |= KSObjectTransformation::X | KSObjectTransformation::Y;
    if (words.contains(QLatin1String("scaling")))
        mask |= KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    if (words.contains(QLatin1String("rotation")))
        mask |= KSObjectTransformation::Angle;
    t->stop(KSObjectTransformation::AffectedProperties(mask));
}

void KSObject::stopTransformation(KSObjectTransformation::AffectedProperties mask)
{
    if (KSObjectTransformation *t = transformation.data())
        t->stop(mask);
}

void KSObject::stopTransformation()
{
    if (KSObjectTransformation *t = transformation.data()) {
        t->stop();
        t->deleteLater();
        transformation.clear();
    }
}

void KSObject::pauseTransformation()
{
    if (KSObjectTransformation *t = transformation.data())
        t->pause();
}

void KSObject::playTransformation()
{
    if (KSObjectTransformation *t = transformation.data())
        t->play();
}

void KSObject::setTransformInstantRedraw(bool v)
{
    if (KSObjectTransformation *t = transformation.data())
        t->instantRedraw = v;
}

// ---------------------------------------------------------------------------------------
// Object files.

static KSObject *parseFile(QString &fileName, RenderEngine *engine, KSObjectParser &handler)
{
    // Only regular files are object files: a FIFO or a device would block the engine, and
    // is treated as a missing file.
    if (!CaseInsensitivePath::isRegularFile(fileName)) {
        qCDebug(lcObjects) << "not a regular object file" << fileName;
        return nullptr;
    }
    QFile file(fileName);
    handler.fileName = RenderEngine::nameInAppPath(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcObjects) << "cannot open object file" << fileName;
        return nullptr;
    }
    KSObjectParserErrorHandler errors(engine, fileName);
    // A document nested too deeply or expanding too far is refused before it is read, with
    // a note as for any malformed file; the bytes measured are the bytes read.
    OutsideXml::parse(file.readAll(), &handler, &errors);
    // A note of this file goes with the widget the reading made.
    errors.tieTo(handler.firstObject);
    return handler.firstObject;
}

KSObject *KSObject::Load(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id, bool raiseOnLoad,
                         void *userData)
{
    KSObjectParser handler(parent, engine, id, raiseOnLoad, userData);
    return parseFile(fileName, engine, handler);
}

KSObject *KSObject::Load(QString &fileName, RenderEngine *engine, QString &id, bool raiseOnLoad, void *userData)
{
    return Load(fileName, engine, nullptr, id, raiseOnLoad, userData);
}

KSObject *KSObject::LoadPartial(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id,
                                QString &partPath, bool raiseOnLoad, void *userData)
{
    KSObjectParser handler(parent, engine, partPath, id, raiseOnLoad, userData);
    return parseFile(fileName, engine, handler);
}

static int readInt(const QString &value)
{
    bool ok = false;
    const int v = value.toInt(&ok, 10);
    return ok ? v : 0;
}

static qreal readNumber(const QString &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? v : 0.0;
}

static bool readBool(const QString &value)
{
    return value == QLatin1String("true");
}

// Numbers of a ";"-separated list, empty parts skipped; a part that is no integer is 0.
static QList<int> readIntList(const QString &value)
{
    QList<int> numbers;
    const QStringList parts = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        numbers << readInt(part);
    return numbers;
}

// An id as an object keeps it: the text of the same id read before in the load, or a copy
// without the room the reader's string keeps to grow.
static QString keptId(const QString &value, QSet<QString> *ids)
{
    if (ids) {
        const auto found = ids->constFind(value);
        if (found != ids->constEnd())
            return *found;
    }
    QString kept = value;
    kept.squeeze();
    if (ids)
        ids->insert(kept);
    return kept;
}

bool KSObject::ItemXMLParse(const QXmlAttributes &attributes, KSObject *object, bool ignorePosition, QString givenId,
                            QSet<QString> *ids)
{
    RenderEngine *engine = object->engine.data();
    int posX = 0;
    int posY = 0;
    bool zGiven = false;
    qreal z = 0;
    qreal shearH = 0;
    qreal shearV = 0;
    bool shearGiven = false;
    qreal scaleX = 1.0;
    qreal scaleY = 1.0;
    bool scaleGiven = false;
    qreal opacity = 1.0;
    bool visibleAttr = true;
    qreal angleAttr = 0;
    bool centerOnDrag = false;
    const QRectF sceneRect = engine ? engine->scene.sceneRect() : QRectF();
    object->dragBounds = QRectF(0, 0, sceneRect.width(), sceneRect.height());
    if (!givenId.isNull())
        object->id = givenId;

    for (int i = 0; i < attributes.count(); ++i) {
        const QString name = attributes.localName(i);
        const QString value = attributes.value(i);
        if (name == QLatin1String("Id")) {
            if (givenId.isNull())
                object->id = keptId(value, ids);
        } else if (name == QLatin1String("X")) {
            posX = readInt(value);
        } else if (name == QLatin1String("Y")) {
            posY = readInt(value);
        } else if (name == QLatin1String("Z") || name == QLatin1String("ZIndex")) {
            z = readNumber(value);
            zGiven = z != 2147483648.0;
        } else if (name == QLatin1String("ScaleX")) {
            scaleX = readNumber(value);
            scaleGiven = true;
        } else if (name == QLatin1String("ScaleY")) {
            scaleY = readNumber(value);
            scaleGiven = true;
        } else if (name == QLatin1String("ShearH")) {
            shearH = readNumber(value);
            shearGiven = true;
        } else if (name == QLatin1String("ShearV")) {
            shearV = readNumber(value);
            shearGiven = true;
        } else if (name == QLatin1String("Opacity")) {
            opacity = readNumber(value);
        } else if (name == QLatin1String("Angle")) {
            angleAttr = readNumber(value);
        } else if (name == QLatin1String("Visible")) {
            visibleAttr = readBool(value);
        } else if (name == QLatin1String("ChecksGestures")) {
            object->checksGestures = readBool(value);
        } else if (name == QLatin1String("DropKey")) {
            object->rareToSet().dropKey = value;
        } else if (name == QLatin1String("DroppableItems")) {
            object->rareToSet().droppableItems = value;
            object->acceptsDrop = true;
        } else if (name == QLatin1String("GestureOnWidth")) {
            object->rareToSet().gestureOnWidth = qMax(0, readInt(value));
        } else if (name == QLatin1String("GestureOnHeight")) {
            object->rareToSet().gestureOnHeight = qMax(0, readInt(value));
        } else if (name == QLatin1String("AcceptsDrop")) {
            object->acceptsDrop = readBool(value);
        } else if (name == QLatin1String("InvokeDropFailed")) {
            object->invokeDropFailed = readBool(value);
        } else if (name == QLatin1String("DragTarget")) {
            KSObject *rootObject = object->root.data();
            QString targetPath;
            if (value == QLatin1String("self")) {
                object->dragTarget = object;
            } else if (value == QLatin1String("root")) {
                object->dragTarget = rootObject;
            } else {
                if (value.startsWith(QLatin1String("main.")))
                    targetPath = (object->main ? object->main->path : QString()) + value.mid(4);
                else if (value.startsWith(QLatin1String("root.")))
                    targetPath = (rootObject ? rootObject->path : QString()) + value.mid(4);
                else
                    targetPath = (rootObject ? rootObject->path : QString()) + QLatin1Char('.') + value;
                object->dragTarget = engine ? engine->FindObject(targetPath) : nullptr;
            }
        } else if (name == QLatin1String("DragBoundingMode")) {
            int mode = 0;
            const QStringList words = value.split(QLatin1Char('|'), Qt::KeepEmptyParts);
            for (const QString &word : words) {
                if (word == QLatin1String("NoBoundingRect"))
                    break;
                if (word == QLatin1String("KeepIn"))
                    mode |= KeepIn;
                else if (word == QLatin1String("KeepOut"))
                    mode |= KeepOut;
                else if (word == QLatin1String("Elastic"))
                    mode |= Elastic;
                else if (word == QLatin1String("ApplyToObject"))
                    mode |= ApplyToObject;
            }
            object->dragBoundingMode = mode;
        } else if (name == QLatin1String("ToFrontOnDrag")) {
            object->toFrontOnDrag = readBool(value);
        } else if (name == QLatin1String("DragType") || name == QLatin1String("TargetDragType")) {
            if (value == QLatin1String("All"))
                object->dragType |= All;
            else if (value == QLatin1String("X"))
                object->dragType |= X;
            else if (value == QLatin1String("Y"))
                object->dragType |= Y;
        } else if (name == QLatin1String("ElasticDragThreshold")) {
            object->rareToSet().elasticDragThreshold = readInt(value);
            object->dragBoundingMode |= Elastic | ApplyToObject;
        } else if (name == QLatin1String("DragBounds")) {
            const QList<int> c = readIntList(value);
            // Bounds need all four corners; fewer numbers leave them as they are.
            if (c.size() >= 4) {
                object->dragBounds = QRectF(QPointF(c.at(0), c.at(1)), QPointF(c.at(2), c.at(3)));
                if (object->dragBoundingMode == 0)
                    object->dragBoundingMode = KeepIn;
            }
        } else if (name == QLatin1String("KineticDrag")) {
            if (readBool(value))
                object->dragType |= KineticDrag;
        } else if (name == QLatin1String("MaxKineticVelocity")) {
            const int v = readInt(value);
            object->rareToSet().maxKineticVelocity = v < 0 ? 40 : v;
        } else if (name == QLatin1String("ReparentOnDrop")) {
            object->reparentOnDrop = readBool(value);
        } else if (name == QLatin1String("ReparentOnDrag")) {
            object->reparentOnDrag = readBool(value);
        } else if (name == QLatin1String("DropBringToFront")) {
            object->dropBringToFront = readBool(value);
        } else if (name == QLatin1String("IconizeDrops")) {
            object->iconizeDrops = readBool(value);
        } else if (name == QLatin1String("DeIconizeDrops")) {
            object->deIconizeDrops = readBool(value);
        } else if (name == QLatin1String("Icon")) {
            object->setIconizeObjectFile(value, false);
        } else if (name == QLatin1String("Object")) {
            object->setIconizeObjectFile(value, true);
        } else if (name == QLatin1String("IgnoreDragLock")) {
            object->ignoreDragLock = readBool(value);
        } else if (name == QLatin1String("CenterOnDrag")) {
            centerOnDrag = readBool(value);
        } else if (name == QLatin1String("ClickSound")) {
            if (engine) {
                if (!object->rare().clickSound.isEmpty()) {
                    QString previous = object->rare().clickSound;
                    engine->getResourceManager()->RemoveSound(previous);
                }
                QString sound = value;
                engine->getResourceManager()->GetSound(sound);
                object->rareToSet().clickSound = sound;
            }
        }
    }

    if (!engine || !engine->IdIsValid(object->id, object->parent))
        return false;

    // Built in one piece, so that the kept path takes no more room than its characters.
    object->path = object->parent ? QString(object->parent->path % QLatin1Char('.') % object->id) : object->id;

    if (object->dragType == 0 || object->dragType == KineticDrag)
        object->dragType |= All;
    if (centerOnDrag)
        object->dragType |= CenterOnDrag;

    object->BeginLoadFromXML(attributes);

    if (object->GetItem()) {
        if (!ignorePosition) {
            object->setPos(posX, posY);
            if (zGiven)
                object->setZValue(z);
        }
        if (angleAttr != 0)
            object->rotate(angleAttr);
        if (shearGiven)
            object->shear(shearH, shearV);
        // Scaling sets the matrix's m11 and m22 outright, which would undo a rotation:
        // the loader scales only when a scale is given.
        if (scaleGiven)
            object->scale(scaleX, scaleY);
        if (!visibleAttr)
            object->setVisible(false);
        object->setOpacity(opacity);
        if (object->acceptsDrop) {
            if (QGraphicsItem *dropItem = object->DropTragetItem())
                dropItem->setData(0, 1);
        }
    }
    object->sizeCacheValid = false;
    object->eventItem = KSGraphicEventObjectBase::fromItem(object->GetItem());
    return true;
}

RenderEngine *KSObject::getEngine() const
{
    return engine.data();
}
