#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QPair>
#include <QScriptProgram>
#include <QScriptValue>
#include <QtContainerFwd>
#include <QString>
#include <QVector>

#include "KSObjectTransformation.h"
#include "kestrocore_export.h"

#include <memory>

class EventHandlerRecord;
class KSGraphicEventObjectBase;
class KSObjectTransformation;
class QGraphicsItem;
class QTranslator;
class OutsideXmlAttributes;
class RenderEngine;
class TransformationParam;
struct ObjectResource;

// Base class of every widget object: one element of an object file, a QObject that
// scripts reach through its properties and slots, owning one graphics item in the engine's
// scene and standing in a tree of objects. Objects are never deleted at once: the engine
// marks them (scheduleForRemoval) and they go when control returns to the event loop.
class KESTROCORE_EXPORT KSObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ getId)
    Q_PROPERTY(QString path READ getPath)
    Q_PROPERTY(int x READ x WRITE setX)
    Q_PROPERTY(int y READ y WRITE setY)
    Q_PROPERTY(qreal hshear READ hshear WRITE setHShear)
    Q_PROPERTY(qreal vshear READ vshear WRITE setVShear)
    Q_PROPERTY(qreal angle READ angle WRITE rotate)
    Q_PROPERTY(qreal opacity READ getOpacity WRITE setOpacity)
    Q_PROPERTY(qreal xscale READ xscale WRITE setXScale)
    Q_PROPERTY(qreal yscale READ yscale WRITE setYScale)
    Q_PROPERTY(qreal zIndex READ zValue WRITE setZValue)
    Q_PROPERTY(bool acceptHoverEvents READ acceptHoverEvents WRITE setAcceptHoverEvents)
    Q_PROPERTY(int width READ width)
    Q_PROPERTY(int height READ height)
    Q_PROPERTY(int swidth READ swidth)
    Q_PROPERTY(int sheight READ sheight)
    Q_PROPERTY(bool visible READ getVisible WRITE setVisible)

    friend class RenderEngine;
    friend class KSObjectParser;
    // The item's event base runs drags and drops and emits their signals.
    friend class KSGraphicEventObjectBase;

public:
    enum TargetDragType { X = 1, Y = 2, All = 4, KineticDrag = 8, CenterOnDrag = 16 };
    enum BoundingRectMode { NoBoundingRect = 0, KeepIn = 1, KeepOut = 2, Elastic = 4, ApplyToObject = 8 };

    explicit KSObject(RenderEngine *engine);
    ~KSObject() override;

    // The 64 virtual operations, in this order (plug-ins and kinds rely on it).
    virtual QGraphicsItem *GetItem();
    virtual void ChildRemoved(KSObject *child);
    virtual void ChildInserted(KSObject *child);
protected slots:
    virtual void tFinished(KSObject *o, KSObjectTransformation *t);
public slots:
    QString getId() const { return id; }
    QString getPath() const { return path; }
    virtual void rotate(qreal angle, int x, int y);
    virtual void rotate(qreal angle);
    virtual void scale(qreal xs, qreal ys, int x, int y);
    virtual void scale(qreal xs, qreal ys);
    virtual void moveBy(int dx, int dy);
    virtual void setPos(int x, int y);
    virtual qreal getOpacity();
    virtual void setOpacity(qreal op);
    virtual qreal angle();
    virtual int x();
    virtual int y();
    virtual void setX(int x);
    virtual void setY(int y);
    virtual void setXScale(qreal xscale);
    virtual void setYScale(qreal yscale);
    virtual qreal xscale();
    virtual qreal yscale();
    virtual bool visible();
    virtual void setVisible(bool val);
    virtual bool getVisible();
    virtual QPoint getRotationAxis();
    virtual qreal zValue();
    virtual void setZValue(qreal z);
    void setAcceptHoverEvents(bool enabled);
    bool acceptHoverEvents();
    virtual int width();
    virtual int height();
    virtual int swidth();
    virtual int sheight();
    virtual int scwidth();
    virtual int scheight();
    virtual int cwidth();
    virtual int cheight();
    virtual int cmiddleX();
    virtual int cmiddleY();
    virtual int cpwidth();
    virtual int cpheight();
    virtual int cdy();
    virtual int cdx();
    virtual int scdy();
    virtual int scdx();
    virtual void scaleToSize(int width, int height);
    virtual void shear(qreal h, qreal v, int x, int y);
    virtual void shear(qreal h, qreal v);
    virtual qreal vshear();
    virtual qreal hshear();
    virtual void setVShear(qreal v);
    virtual void setHShear(qreal h);

    void createTransformationL(QScriptValue param, int duration, int fps, QString curve);
    void setTransformationPoint(QScriptValue param);
    void createTransformationLSynch(QScriptValue param, QScriptValue synchObjectTransform);
    void createTransformation(QString propName, bool direction, qreal desValue, qreal accel, int accelTime,
                              bool ignoreEndValue = false, bool stopOnZeroVelocity = false, int startVelocity = 0,
                              int velocity = 2147483647);
    void createTransformationEx(QString propName, bool direction, qreal desValue, qreal accel, int accelEndTime,
                                qreal decel, int decelStartTime, bool ignoreEndValue = false,
                                bool stopOnZeroVelocity = false, int startVelocity = 0, int minVelocity = -2147483647,
                                int maxVelocity = 2147483647);
    void stopTransformation(QScriptValue transform);
    void stopTransformation();
    void pauseTransformation();
    void playTransformation();
    void setTransformInstantRedraw(bool v);
    bool getIconized() const { return isIconized; }
    void setIconizeObjectFile(QString fileName, bool isIconized);
    void createImageResource(QString path);
    void removeImageResource(QString path);
    int createSoundResource(QString path);
    void playSound(int resId);
    void removeSoundResource(int resId);
    virtual void stopDrag(bool emitFailed = false);

public:
    virtual void BeginLoadFromXML(const OutsideXmlAttributes &attributes);
    virtual bool endElement(const QString &name);
    virtual bool startElement(const QString &name, const OutsideXmlAttributes &attributes);
    virtual void scheduleForRemoval();
    virtual void dragStarted(QPointF pos);
    virtual void onDrag();
    virtual void InvalidateSizeCache();
    virtual void InvalidateParentSizeCache();
    virtual void UpdateSizeCache();
protected:
    // A drop target's answers (the item's event base, a friend, calls them during drags).
    virtual bool AcceptsDrop(KSObject *object);
    virtual void ObjectDropped(KSObject *object, QPointF pos);
public:
    virtual QGraphicsItem *DropTragetItem();
protected:
    virtual bool DropFailed(KSObject *object);
public:

    // Object files.
    static KSObject *Load(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id, bool raiseOnLoad,
                          void *userData);
    static KSObject *Load(QString &fileName, RenderEngine *engine, QString &id, bool raiseOnLoad, void *userData);
    static KSObject *LoadPartial(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id,
                                 QString &partPath, bool raiseOnLoad, void *userData);

    bool isMarkedForDeletion() const { return markedForDeletion; }
    bool getIgnoreDragLock() const { return ignoreDragLock; }
    KSObjectTransformation *transform() const;
    // Native transformation operations (widget manager, drag, fling and snap-back, layout
    // strip): a key-frame transformation on its own time line, one that follows the time
    // line of another object's key-frame transformation, a further key point for the
    // current key-frame transformation, and a partial stop of the current transformation.
    void createTransformation(TransformationParam *param, int duration, int fps, QString curve, bool emitOnPoints);
    void createTransformation(TransformationParam *param, KSObject *synchObj);
    void setTransformationPoint(TransformationParam *param);
    void stopTransformation(KSObjectTransformation::AffectedProperties mask);
    // The object's script value, made when first asked for (see RenderEngine::scriptValue).
    QScriptValue scriptThis();
    void emitParentChanged() { emit parentChanged(this); }
    QRectF fullBoundingRect();
    KSObject *getChild(QString &id);
    void SetProperty(QString &name, QScriptValue &value);
    RenderEngine *getEngine() const;

    // Drag, drop and iconize.
    // Starts a drag of this object at once, from the finger at scenePos (the layout strip
    // and the carousel let a child be dragged out of them this way).
    void BeginDrag(KSObject *source, QPointF scenePos, bool moveToPointer, bool centerOnPointer, bool lbutton,
                   bool rbutton, KSObject::TargetDragType flags);
    void setDragBounds(QRect &rect, KSObject::BoundingRectMode mode);
    void setDragBounds(QRect &rect);
    float getElasticThreshold() const;
    void setElasticThreshold(float threshold);
    // Swaps this object for the object of its iconizeObjectFile (toIcon: the icon, else
    // the full object) under newParent; returns the object that stands for it afterwards,
    // or null when the replacement could not be loaded.
    KSObject *Iconize(bool toIcon, KSObject *newParent);

    // Rotation, scale and shear as the object's operations last set them.
    struct Matrix
    {
        qreal rotationAngle = 0;
        qreal xScale = 1.0;
        qreal yScale = 1.0;
        qreal hShear = 0;  // matrix element m12
        qreal vShear = 0;  // matrix element m21
        QPoint rotationAxis;
    };

    // The members few objects set (drop keys, icon files, click sounds, gesture areas,
    // kinetic and elastic drag limits, translators, held resources): one block behind
    // `rarePart`, made by the first rareToSet(). rare() reads them, defaults while there is
    // no block; an object that never sets one of them costs a pointer for all of them.
    struct Rare
    {
        QString dropKey;                 // key offered when this object is dropped
        QString droppableItems;          // keys accepted as a drop target
        QString iconizeObjectFile;       // replaces the object when iconized or de-iconized
        QString clickSound;              // held for the object's life
        QHash<QString, QTranslator *> *translators = nullptr; // by script file
        QHash<int, ObjectResource *> *resources = nullptr;    // held images and sounds
        int gestureOnWidth = 0;          // never negative
        int gestureOnHeight = 0;         // never negative
        int elasticDragThreshold = 0;
        int maxKineticVelocity = 40;
        int nextResourceHandle = 1;      // handles of `resources`, never 0
    };
    const Rare &rare() const;
    Rare &rareToSet();

    // Pointers and values first, then numbers, then flags: the object is made once per
    // element of a file and this order leaves no padding between its fields. The flags
    // are bits (set in the constructor: bit-fields take no initialisers here).
    QString id = QStringLiteral("No Id"); // the object's id
    QString path;                        // parent's path + "." + id; id alone at top level
    QPointer<KSObject> dragTarget;       // the object a press on this one drags
    QPointer<KSObject> root;             // the first object of the load that made this one
    KSObject *main = nullptr;            // the widget's main object
    KSObject *parent = nullptr;          // the parent in the object tree
    QPointer<RenderEngine> engine;       // the engine that made the object
    void *userData = nullptr;            // the load's caller's pointer
    QScriptValue scriptObject;           // the object's script value, once made
    // Handlers of the object file waiting for the script value (name, compiled definition).
    QVector<QPair<QString, QScriptProgram>> pendingFunctions;
    QList<KSObject *> children;          // newest first
    QRectF sizeCacheRect = QRectF(0, 0, 1, 1); // object and visible children
    QRectF fullRect;                     // item united with the children's transformed rectangles
    QGraphicsItem *item = nullptr;       // made and owned by the kind
    KSGraphicEventObjectBase *eventItem = nullptr; // the item as an event base
    std::unique_ptr<Matrix> matrix;      // made by the first rotation, scale or shear
    QPointer<KSObjectTransformation> transformation; // the current transformation
    QRectF dragBounds;                   // scene rectangle once the attributes are read
    QHash<QString, EventHandlerRecord *> *eventHandlers = nullptr; // by event name, made by the engine
    std::unique_ptr<Rare> rarePart;      // the seldom set members, see Rare
    int dragType = 0;                    // TargetDragType flags
    int dragBoundingMode = 0;            // BoundingRectMode flags
    bool scriptObjectMade : 1;           // scriptObject is the one the engine made for the object
    bool scripted : 1;                   // the engine makes a script value for the object on first use
    bool scriptLinksDropped : 1;         // taken out of the tree: a script value made later has no tree links
    bool namedInParent : 1;              // the parent's script value shows this object under its id
    bool acceptsDrop : 1;                // the object is a drop target
    bool toFrontOnDrag : 1;              // (true)
    bool invokeDropFailed : 1;           // (true)
    bool sizeCacheValid : 1;             // the size cache is current
    bool iconizeDrops : 1;
    bool deIconizeDrops : 1;
    bool isIconized : 1;                 // the object stands as an icon
    bool reparentOnDrag : 1;
    bool ignoreDragLock : 1;
    bool clipsChildren : 1;              // the size cache treats children as clipped
    bool markedForDeletion : 1;          // scheduleForRemoval ran
    bool reparentOnDrop : 1;
    bool checksGestures : 1;
    bool dropBringToFront : 1;           // (true)

signals:
    void transformFinished(KSObject *o, KSObjectTransformation *t);
    void iconizing(bool toIcon, KSObject *o, void **userData, bool *raiseOnLoad, QString *newId, KSObject **newObj);
    void iconized(bool toIcon, KSObject *newObject);
    void dragged(KSObject *o);
    void dragging(KSObject *o);
    void dropped(KSObject *o, QPointF &pos);
    void dragFailed(KSObject *o, QPointF &scenePos, KSObject *bestCandidate);
    void parentChanged(KSObject *o);

protected:
    KSGraphicEventObjectBase *getKSITM(KSObject *other) { return other ? other->eventItem : nullptr; }
    void emitDrag() { emit dragging(this); }
    void emitDragged() { emit dragged(this); }
    void emitDragFailed(QPointF &scenePos, KSObject *bestCandidate);

private:
    // The object's matrix state, or the untransformed one when nothing set it yet.
    const Matrix &matrixState() const;
    // The object's own matrix state, made on the first call.
    Matrix &ownMatrix();
    // ids: the ids a load read so far; an id read before is shared instead of copied.
    static bool ItemXMLParse(const OutsideXmlAttributes &attributes, KSObject *object, bool ignorePosition, QString id,
                             QSet<QString> *ids);
};
