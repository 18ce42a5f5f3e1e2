/*
 * Loads object files into widget objects. parseFile opens the path as a regular file bounded by
 * RenderEngine::MaxObjectFile and feeds it in pieces to the outside-document reader, with a
 * KSObjectParser receiving the content. Refusals and read errors become a note from a
 * KSObjectParserErrorHandler, which is tied to the first object made. ItemXMLParse applies the
 * attributes shared by every object element: drag, drop and gesture fields are set on the object
 * at once, while position, z, transform, opacity and visibility are gathered first and reach the
 * item only after the id is checked and BeginLoadFromXML has read the kind's own attributes.
 */
#include "KSObject.h"

#include "BoundedFileDevice.h"
#include "KSGraphicEventObjectBase.h"
#include "KSNumberText_p.h"
#include "KSObjectParser.h"
#include "KSObjectParserErrorHandler.h"
#include "KSObject_p.h"
#include "OutsideXmlReader.h"
#include "RegularFile.h"
#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QFile>
#include <QGraphicsItem>
#include <QHash>
#include <QSet>
#include <QStringBuilder>
#include "OutsideXmlAttributes.h"

// ---------------------------------------------------------------------------------------
// Object files.

static KSObject *parseFile(QString &fileName, RenderEngine *engine, KSObject *parent, KSObjectParser &handler)
{
    // Only a regular file within the bound is read, from the file opened without waiting:
    // a FIFO or a device (which would block the engine) reads as a missing file, even when
    // it took the file's place a moment ago.
    RegularFile::Problem problem = RegularFile::Missing;
    const UniqueFd fd =
        RegularFile::open(QFile::encodeName(fileName).toStdString(), size_t(RenderEngine::MaxObjectFile), problem);
    // TooLarge passes this check on purpose so that it can be refused with a note below; every
    // other problem returns null silently, with only a debug line.
    if (problem != RegularFile::NoProblem && problem != RegularFile::TooLarge) {
        qCDebug(lcObjects) << "cannot read object file" << fileName << problem;
        return nullptr;
    }
    // The parser gets the same app-relative name that the error handler derives in its own
    // constructor from the full path passed to it.
    handler.fileName = RenderEngine::nameInAppPath(fileName);
    KSObjectParserErrorHandler errors(engine, fileName, parent);
    if (problem == RegularFile::TooLarge) {
        // Refused with a note, as a document that breaks off at its start.
        errors.fatalError(QXmlParseException(
            QStringLiteral("the file is larger than %1 bytes").arg(RenderEngine::MaxObjectFile), 1, 1));
        return nullptr;
    }
    // Read in pieces as the reader asks for them, so that the file is never held whole
    // beside the objects made from it. A document past the bounds of an outside document
    // (nested too deeply, too large, declaring entities), or a file that reads on past its
    // bound, is malformed from there on: what came before stays, and the note says where
    // it broke off.
    BoundedFileDevice file(fd.get(), RenderEngine::MaxObjectFile);
    const OutsideXmlResult read = OutsideXmlReader::parse(&file, &handler, handler.fileName, &handler);
    // A failed read carries its message, line and column, and QXmlParseException takes the column
    // before the line.
    if (!read)
        errors.fatalError(QXmlParseException(read.message, read.column, read.line));
    // A note of this file goes with the widget the reading made.
    errors.tieTo(handler.firstObject);
    // The first object is returned even after a failed read, so a file that broke off still yields
    // what was made before the break; null when nothing was made.
    return handler.firstObject;
}

// File opening, bounds and notes are shared with the other loads through parseFile; only the
// parser's set-up differs.
KSObject *KSObject::Load(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id, bool raiseOnLoad,
                         void *userData)
{
    KSObjectParser handler(parent, engine, id, raiseOnLoad, userData);
    return parseFile(fileName, engine, parent, handler);
}

// The same as loading with a null parent.
KSObject *KSObject::Load(QString &fileName, RenderEngine *engine, QString &id, bool raiseOnLoad, void *userData)
{
    return Load(fileName, engine, nullptr, id, raiseOnLoad, userData);
}

// Differs from Load only in the parser, which is built with partPath beside the id.
KSObject *KSObject::LoadPartial(QString &fileName, RenderEngine *engine, KSObject *parent, QString &id,
                                QString &partPath, bool raiseOnLoad, void *userData)
{
    KSObjectParser handler(parent, engine, partPath, id, raiseOnLoad, userData);
    return parseFile(fileName, engine, parent, handler);
}


// Only the exact text "true" counts: "True", "1" or "yes" all read as false.
static bool readBool(const QString &value)
{
    return value == QLatin1String("true");
}


// The common attributes of an object element, each told from the others by one look-up
// (the reader hands every element's attributes over, the kind's own ones among them).
enum class Common {
    // None stands for any name missing from the table; ItemXMLParse leaves such attributes to the
    // kind.
    None, Id, X, Y, Z, ZIndex, ScaleX, ScaleY, ShearH, ShearV, Opacity, Angle, Visible, ChecksGestures,
    DropKey, DroppableItems, GestureOnWidth, GestureOnHeight, AcceptsDrop, InvokeDropFailed, DragTarget,
    DragBoundingMode, ToFrontOnDrag, DragType, TargetDragType, ElasticDragThreshold, DragBounds, KineticDrag,
    MaxKineticVelocity, ReparentOnDrop, ReparentOnDrag, DropBringToFront, IconizeDrops, DeIconizeDrops, Icon,
    Object, IgnoreDragLock, CenterOnDrag, ClickSound
};

// The table is built once, on the first call; look-ups are case-sensitive, so "x" is not X. Z and
// ZIndex are separate names that get the same handling.
static Common commonAttribute(const QString &name)
{
    static const QHash<QString, Common> names{
        {QStringLiteral("Id"), Common::Id}, {QStringLiteral("X"), Common::X}, {QStringLiteral("Y"), Common::Y},
        {QStringLiteral("Z"), Common::Z}, {QStringLiteral("ZIndex"), Common::ZIndex},
        {QStringLiteral("ScaleX"), Common::ScaleX}, {QStringLiteral("ScaleY"), Common::ScaleY},
        {QStringLiteral("ShearH"), Common::ShearH}, {QStringLiteral("ShearV"), Common::ShearV},
        {QStringLiteral("Opacity"), Common::Opacity}, {QStringLiteral("Angle"), Common::Angle},
        {QStringLiteral("Visible"), Common::Visible}, {QStringLiteral("ChecksGestures"), Common::ChecksGestures},
        {QStringLiteral("DropKey"), Common::DropKey}, {QStringLiteral("DroppableItems"), Common::DroppableItems},
        {QStringLiteral("GestureOnWidth"), Common::GestureOnWidth},
        {QStringLiteral("GestureOnHeight"), Common::GestureOnHeight},
        {QStringLiteral("AcceptsDrop"), Common::AcceptsDrop},
        {QStringLiteral("InvokeDropFailed"), Common::InvokeDropFailed},
        {QStringLiteral("DragTarget"), Common::DragTarget},
        {QStringLiteral("DragBoundingMode"), Common::DragBoundingMode},
        {QStringLiteral("ToFrontOnDrag"), Common::ToFrontOnDrag}, {QStringLiteral("DragType"), Common::DragType},
        {QStringLiteral("TargetDragType"), Common::TargetDragType},
        {QStringLiteral("ElasticDragThreshold"), Common::ElasticDragThreshold},
        {QStringLiteral("DragBounds"), Common::DragBounds}, {QStringLiteral("KineticDrag"), Common::KineticDrag},
        {QStringLiteral("MaxKineticVelocity"), Common::MaxKineticVelocity},
        {QStringLiteral("ReparentOnDrop"), Common::ReparentOnDrop},
        {QStringLiteral("ReparentOnDrag"), Common::ReparentOnDrag},
        {QStringLiteral("DropBringToFront"), Common::DropBringToFront},
        {QStringLiteral("IconizeDrops"), Common::IconizeDrops},
        {QStringLiteral("DeIconizeDrops"), Common::DeIconizeDrops}, {QStringLiteral("Icon"), Common::Icon},
        {QStringLiteral("Object"), Common::Object}, {QStringLiteral("IgnoreDragLock"), Common::IgnoreDragLock},
        {QStringLiteral("CenterOnDrag"), Common::CenterOnDrag},
        {QStringLiteral("ClickSound"), Common::ClickSound}};
    return names.value(name, Common::None);
}

// An id as an object keeps it: the text of the same id read before in the load, or a copy
// without the room the reader's string keeps to grow.
static QString keptId(const QString &value, QSet<QString> *ids)
{
    // With a set, an id already seen in this load returns the stored string, so equal ids share
    // one text through Qt's implicit sharing.
    if (ids) {
        const auto found = ids->constFind(value);
        if (found != ids->constEnd())
            return *found;
    }
    // A first occurrence, or any id when there is no set, is a squeezed copy that is then
    // remembered.
    QString kept = value;
    kept.squeeze();
    if (ids)
        ids->insert(kept);
    return kept;
}

// Returns false when there is no engine or the id is invalid for the parent; the attribute fields
// have been set by then, but the path and the item's geometry have not. A non-null givenId
// overrides the Id attribute, and ignorePosition skips X, Y and Z.
bool KSObject::ItemXMLParse(const OutsideXmlAttributes &attributes, KSObject *object, bool ignorePosition, QString givenId,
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
    // The default drag bounds are the scene's size at the origin, set before the attributes so
    // that DragBounds can replace them; without an engine they are an empty rect.
    const QRectF sceneRect = engine ? engine->scene.sceneRect() : QRectF();
    object->dragBounds = QRectF(0, 0, sceneRect.width(), sceneRect.height());
    // The test is isNull, not isEmpty: an empty but non-null givenId still replaces the id, and
    // the Id attribute is then ignored.
    if (!givenId.isNull())
        object->id = givenId;

    // Attributes are applied in document order: Z and ZIndex write the same local, so the later
    // one wins, while DragType and TargetDragType both add to the same flags.
    for (int i = 0; i < attributes.count(); ++i) {
        const Common which = commonAttribute(attributes.localName(i));
        if (which == Common::None)
            continue; // the kind's own attribute
        const QString &value = attributes.value(i);
        if (which == Common::Id) {
            if (givenId.isNull())
                object->id = keptId(value, ids);
        } else if (which == Common::X) {
            posX = ksReadInt(value);
        } else if (which == Common::Y) {
            posY = ksReadInt(value);
        } else if (which == Common::Z || which == Common::ZIndex) {
            z = ksReadNumber(value);
            // A z equal to this exact value counts as not given, so the item keeps its own z.
            zGiven = z != 2147483648.0;
        } else if (which == Common::ScaleX) {
            scaleX = ksReadNumber(value);
            // One scale attribute alone is enough to scale; the other axis keeps 1.0. For example,
            // ScaleX="2" alone leads to scale(2, 1).
            scaleGiven = true;
        } else if (which == Common::ScaleY) {
            scaleY = ksReadNumber(value);
            scaleGiven = true;
        } else if (which == Common::ShearH) {
            shearH = ksReadNumber(value);
            // Likewise for shear: ShearH="0.3" alone leads to shear(0.3, 0).
            shearGiven = true;
        } else if (which == Common::ShearV) {
            shearV = ksReadNumber(value);
            shearGiven = true;
        } else if (which == Common::Opacity) {
            opacity = ksReadNumber(value);
        } else if (which == Common::Angle) {
            angleAttr = ksReadNumber(value);
        } else if (which == Common::Visible) {
            visibleAttr = readBool(value);
        } else if (which == Common::ChecksGestures) {
            object->checksGestures = readBool(value);
        } else if (which == Common::DropKey) {
            object->rareToSet().dropKey = value;
        } else if (which == Common::DroppableItems) {
            // The list is kept as one text, and AcceptsDrop looks for a drop key anywhere inside
            // it. This attribute also turns on acceptsDrop; an AcceptsDrop="false" coming after it
            // turns it off again.
            object->rareToSet().droppableItems = value;
            object->acceptsDrop = true;
        } else if (which == Common::GestureOnWidth) {
            // Negative gesture sizes are clamped to 0.
            object->rareToSet().gestureOnWidth = qMax(0, ksReadInt(value));
        } else if (which == Common::GestureOnHeight) {
            object->rareToSet().gestureOnHeight = qMax(0, ksReadInt(value));
        } else if (which == Common::AcceptsDrop) {
            object->acceptsDrop = readBool(value);
        } else if (which == Common::InvokeDropFailed) {
            object->invokeDropFailed = readBool(value);
        } else if (which == Common::DragTarget) {
            // "self" and "root" need no lookup; any other value is a path resolved once, while the
            // attributes are read, and it gives null when FindObject finds nothing.
            KSObject *rootObject = object->root.data();
            QString targetPath;
            if (value == QLatin1String("self")) {
                object->dragTarget = object;
            } else if (value == QLatin1String("root")) {
                object->dragTarget = rootObject;
            } else {
                // mid(4) keeps the dot: with main's path "app", "main.bar" gives "app.bar", and
                // "root.bar" gives the root path plus ".bar". A bare "bar" gets the root path and
                // a dot in front.
                if (value.startsWith(QLatin1String("main.")))
                    targetPath = (object->main ? object->main->path : QString()) + value.mid(4);
                else if (value.startsWith(QLatin1String("root.")))
                    targetPath = (rootObject ? rootObject->path : QString()) + value.mid(4);
                else
                    targetPath = (rootObject ? rootObject->path : QString()) + QLatin1Char('.') + value;
                object->dragTarget = engine ? engine->FindObject(targetPath) : nullptr;
            }
        } else if (which == Common::DragBoundingMode) {
            int mode = 0;
            // For example, "KeepIn|Elastic" gives KeepIn|Elastic, and
            // "KeepIn|NoBoundingRect|Elastic" stops at the middle word and gives only KeepIn;
            // unknown words and empty parts are skipped. The result replaces the mode, including
            // flags added by an earlier ElasticDragThreshold or DragBounds.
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
        } else if (which == Common::ToFrontOnDrag) {
            object->toFrontOnDrag = readBool(value);
        } else if (which == Common::DragType || which == Common::TargetDragType) {
            // Values only add flags and never clear them; any text other than All, X or Y is
            // ignored.
            if (value == QLatin1String("All"))
                object->dragType |= All;
            else if (value == QLatin1String("X"))
                object->dragType |= X;
            else if (value == QLatin1String("Y"))
                object->dragType |= Y;
        } else if (which == Common::ElasticDragThreshold) {
            object->rareToSet().elasticDragThreshold = ksReadInt(value);
            // A threshold also turns on Elastic and ApplyToObject; a DragBoundingMode coming later
            // replaces them.
            object->dragBoundingMode |= Elastic | ApplyToObject;
        } else if (which == Common::DragBounds) {
            // Only the first four numbers count, as two corners: 10, 20, 110, 220 gives a rect
            // from (10, 20) to (110, 220), which is 100 wide and 200 high.
            const QList<int> c = ksReadIntList(value);
            // Bounds need all four corners; fewer numbers leave them as they are.
            if (c.size() >= 4) {
                object->dragBounds = QRectF(QPointF(c.at(0), c.at(1)), QPointF(c.at(2), c.at(3)));
                // KeepIn is the default only when no earlier attribute set a mode.
                if (object->dragBoundingMode == 0)
                    object->dragBoundingMode = KeepIn;
            }
        } else if (which == Common::KineticDrag) {
            if (readBool(value))
                object->dragType |= KineticDrag;
        } else if (which == Common::MaxKineticVelocity) {
            const int v = ksReadInt(value);
            // A negative velocity gives 40; zero is kept as zero.
            object->rareToSet().maxKineticVelocity = v < 0 ? 40 : v;
        } else if (which == Common::ReparentOnDrop) {
            object->reparentOnDrop = readBool(value);
        } else if (which == Common::ReparentOnDrag) {
            object->reparentOnDrag = readBool(value);
        } else if (which == Common::DropBringToFront) {
            object->dropBringToFront = readBool(value);
        } else if (which == Common::IconizeDrops) {
            object->iconizeDrops = readBool(value);
        } else if (which == Common::DeIconizeDrops) {
            object->deIconizeDrops = readBool(value);
        } else if (which == Common::Icon) {
            // Icon and Object both set the iconize file and differ only in the flag passed with
            // it.
            object->setIconizeObjectFile(value, false);
        } else if (which == Common::Object) {
            object->setIconizeObjectFile(value, true);
        } else if (which == Common::IgnoreDragLock) {
            object->ignoreDragLock = readBool(value);
        } else if (which == Common::CenterOnDrag) {
            centerOnDrag = readBool(value);
        } else if (which == Common::ClickSound) {
            // Without an engine ClickSound is ignored. An object that already holds a click sound
            // hands it back to the resource manager before taking the new one.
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

    // The id is checked only here, after the loop, because Id may come anywhere among the
    // attributes.
    if (!engine || !engine->IdIsValid(object->id, object->parent))
        return false;

    // Built in one piece, so that the kept path takes no more room than its characters.
    object->path = object->parent ? QString(object->parent->path % QLatin1Char('.') % object->id) : object->id;

    // For example, no DragType gives All, KineticDrag="true" alone gives KineticDrag|All, and
    // DragType="X" stays X alone.
    if (object->dragType == 0 || object->dragType == KineticDrag)
        object->dragType |= All;
    if (centerOnDrag)
        object->dragType |= CenterOnDrag;

    // The kind reads its own attributes here, before the item is looked up, so an item made here
    // still receives the collected geometry.
    object->BeginLoadFromXML(attributes);

    // An object without an item skips geometry and opacity but still loads successfully.
    if (object->GetItem()) {
        if (!ignorePosition) {
            object->setPos(posX, posY);
            if (zGiven)
                object->setZValue(z);
        }
        // The order is rotate, shear, scale; an angle of 0 skips the rotation.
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
        // Opacity is always set, 1.0 when no attribute gives one.
        object->setOpacity(opacity);
        if (object->acceptsDrop) {
            // A drop target is marked by setting data key 0 to 1 on the item DropTragetItem
            // returns.
            if (QGraphicsItem *dropItem = object->DropTragetItem())
                dropItem->setData(0, 1);
        }
    }
    // The eventItem is taken from the final item, so it is null when that item is no event base,
    // and BeginDrag then does nothing.
    object->sizeCacheValid = false;
    object->eventItem = KSGraphicEventObjectBase::fromItem(object->GetItem());
    return true;
}

RenderEngine *KSObject::getEngine() const
{
    return engine.data();
}
