/*
 * Drives the render engine through ObjectFixture to load object files written into its temporary
 * folder, then checks what they make. The checks cover attribute reading, drag targets, partial
 * loads named "file->path", unknown elements, a second Root, and the bounds on file size, object
 * count, path characters and depth. Read errors appear as KSErrorNote items in the scene. notes()
 * collects the visible ones from top to bottom, and wordsOf() reads a note's text so tests can
 * match the file name, line and column. init and cleanup give each test and row a fresh fixture.
 * After Remove, tests run the posted DeferredDelete events before checking that objects are gone.
 */
#include "KSErrorNote.h"
#include "HostileXml.h"
#include "KSGroup.h"
#include "ObjectFixture.h"
#include "KSObjectParser.h"
#include "OutsideXmlReader.h"
#include "SwapRace.h"
#include "TouchFixture.h"
#include "WarningLog.h"

#include <QGraphicsTextItem>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

class tst_ObjectFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void commonAttributes_data();
    void commonAttributes();
    void dragTargets();
    void dropTargetMark();
    void seldomMembersOnlyWhereSet();
    void rootPositionNotApplied();
    void angleWithoutScale_data();
    void angleWithoutScale();
    void groupAndMaskSizes_data();
    void groupAndMaskSizes();
    void partialLoad();
    void partialLoadNotFound();
    void unknownElementsSkipped();
    void refusedTopLevelIdLeavesNothing();
    void malformedFileKeepsObjectsAndShowsError();
    void bytesAfterTheDocumentShowAnError_data();
    void bytesAfterTheDocumentShowAnError();
    void errorNoteShownOnceAndGoesWithItsObjects();
    void errorNoteGoesOnATap();
    void missingFile();
    void wideFilesRead_data();
    void wideFilesRead();
    void hostileFileIsMalformed_data();
    void hostileFileIsMalformed();
    void largeFileIsBounded_data();
    void largeFileIsBounded();
    void objectBoundIsExact();
    void secondRoot();
    void objectRemovedDuringItsLoad_data();
    void objectRemovedDuringItsLoad();
    void nonRegularFilesReadAsMissing();
    void unreadFileSaysWhy_data();
    void unreadFileSaysWhy();
    void fileTurningIntoAFifoNeverBlocks_data();
    void fileTurningIntoAFifoNeverBlocks();
    void filesBeyondTheirBound_data();
    void filesBeyondTheirBound();
    void fileNameForms();

private:
    KSObject *loadOne(const QString &attributes);
    // The error notes standing in the scene, top to bottom.
    QList<KSErrorNote *> notes()
    {
        QList<KSErrorNote *> shown;
        for (QGraphicsItem *item : fx.engine->scene.items()) {
            auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
            // Hidden notes are left out, so a note that has been dismissed no longer counts.
            if (note && note->isVisible())
                shown << note;
        }
        // Sorting by y puts the topmost note at index 0. Tests rely on this to check that a second
        // note stands below the first.
        std::sort(shown.begin(), shown.end(), [](KSErrorNote *a, KSErrorNote *b) { return a->y() < b->y(); });
        return shown;
    }
    static QString wordsOf(KSErrorNote *note)
    {
        const QList<QGraphicsItem *> children = note->childItems();
        // The text is the note's first child item. A note without children, or whose first child
        // is no text item, reads as an empty string.
        auto *text = children.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsTextItem *>(children.first());
        return text ? text->toPlainText() : QString();
    }
    // Shared by all test functions and rebuilt around each one by init and cleanup.
    ObjectFixture fx;
};

// Wraps the attributes into one Group with Id o under a Root and loads it as a.xml with id t.
// Returns t.o, or null if it was not made.
KSObject *tst_ObjectFiles::loadOne(const QString &attributes)
{
    // The attributes go in verbatim after the Id, so each row string must itself be well-formed
    // attribute text.
    fx.load(QStringLiteral("a.xml"), QStringLiteral("<Root><Group Id=\"o\" ") + attributes + QStringLiteral("/></Root>"),
            QStringLiteral("t"));
    return fx.find(QStringLiteral("t.o"));
}

void tst_ObjectFiles::commonAttributes_data()
{
    // Each row gives an attribute string for loadOne, the name of the field to read back, and its
    // expected value. commonAttributes maps the name to the member.
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("no drag attribute") << "" << "dragType" << QVariant(4);
    QTest::newRow("DragType X + KineticDrag") << "DragType=\"X\" KineticDrag=\"true\"" << "dragType" << QVariant(9);
    QTest::newRow("KineticDrag alone") << "KineticDrag=\"true\"" << "dragType" << QVariant(12);
    // The row expects 3, the sum of the two attributes' contributions to dragType.
    QTest::newRow("DragType and TargetDragType add up")
        << "DragType=\"X\" TargetDragType=\"Y\"" << "dragType" << QVariant(3);
    QTest::newRow("CenterOnDrag") << "CenterOnDrag=\"true\"" << "dragType" << QVariant(20);
    QTest::newRow("unknown DragType") << "DragType=\"Z\"" << "dragType" << QVariant(4);
    QTest::newRow("KeepIn|Elastic") << "DragBoundingMode=\"KeepIn|Elastic\"" << "dragBoundingMode" << QVariant(5);
    QTest::newRow("NoBoundingRect") << "DragBoundingMode=\"NoBoundingRect\"" << "dragBoundingMode" << QVariant(0);
    // Words after NoBoundingRect are dropped. The result is 1, the value KeepIn gives alone (see
    // the DragBounds row), and KeepOut adds nothing.
    QTest::newRow("NoBoundingRect ends the words")
        << "DragBoundingMode=\"KeepIn|NoBoundingRect|KeepOut\"" << "dragBoundingMode" << QVariant(1);
    QTest::newRow("DragBounds gives KeepIn") << "DragBounds=\"0;0;240;320\"" << "dragBoundingMode" << QVariant(1);
    // The expected 2 differs from the 1 that DragBounds gives alone, so DragBounds does not
    // overwrite a DragBoundingMode read before it.
    QTest::newRow("KeepOut before DragBounds")
        << "DragBoundingMode=\"KeepOut\" DragBounds=\"0;0;240;320\"" << "dragBoundingMode" << QVariant(2);
    // ElasticDragThreshold after KeepIn raises the mode from KeepIn's 1 to 13.
    QTest::newRow("ElasticDragThreshold after KeepIn")
        << "DragBoundingMode=\"KeepIn\" ElasticDragThreshold=\"10\"" << "dragBoundingMode" << QVariant(13);
    // The four numbers are two corners, left;top;right;bottom. For example, 10;20;110;220 gives a
    // rectangle 100 wide and 200 high at (10,20).
    QTest::newRow("DragBounds read") << "DragBounds=\"10;20;110;220\"" << "dragBounds"
                                     << QVariant(QRectF(QPointF(10, 20), QPointF(110, 220)));
    // Three numbers are no rectangle. dragBounds keeps the scene's 0,0,240,320, and the next row
    // shows the mode stays 0 instead of turning into KeepIn's 1.
    QTest::newRow("DragBounds with three numbers ignored") << "DragBounds=\"10;20;110\"" << "dragBounds"
                                                           << QVariant(QRectF(0, 0, 240, 320));
    QTest::newRow("DragBounds with three numbers keeps the mode")
        << "DragBounds=\"10;20;110\"" << "dragBoundingMode" << QVariant(0);
    QTest::newRow("default drag bounds are the scene") << "" << "dragBounds" << QVariant(QRectF(0, 0, 240, 320));
    // A negative velocity reads 40, the value an object gets when none is set (see
    // seldomMembersOnlyWhereSet). A negative gesture width reads 0.
    QTest::newRow("MaxKineticVelocity -5") << "MaxKineticVelocity=\"-5\"" << "maxKineticVelocity" << QVariant(40);
    QTest::newRow("MaxKineticVelocity 12") << "MaxKineticVelocity=\"12\"" << "maxKineticVelocity" << QVariant(12);
    QTest::newRow("GestureOnWidth -5") << "GestureOnWidth=\"-5\"" << "gestureOnWidth" << QVariant(0);
    QTest::newRow("GestureOnHeight 30") << "GestureOnHeight=\"30\"" << "gestureOnHeight" << QVariant(30);
    // Only the exact lowercase word true turns Visible on.
    QTest::newRow("Visible True is not true") << "Visible=\"True\"" << "visible" << QVariant(false);
    QTest::newRow("Visible true") << "Visible=\"true\"" << "visible" << QVariant(true);
    // X must be a whole number: 10.5 and ten both read 0. Y is still read on its own.
    QTest::newRow("X 10.5 reads 0") << "X=\"10.5\" Y=\"7\"" << "pos" << QVariant(QPoint(0, 7));
    QTest::newRow("X not a number") << "X=\"ten\" Y=\"-4\"" << "pos" << QVariant(QPoint(0, -4));
    // A sign, leading zeros and surrounding spaces are accepted: -012 reads -12, and " +5 " reads
    // 5.
    QTest::newRow("X and Y signed, leading zeros, spaces") << "X=\"-012\" Y=\" +5 \"" << "pos" << QVariant(QPoint(-12, 5));
    // Ten digits still fit a 32-bit int, so 1000000000 reads back unchanged.
    QTest::newRow("X of nine digits and of ten") << "X=\"999999999\" Y=\"1000000000\"" << "pos"
                                                  << QVariant(QPoint(999999999, 1000000000));
    QTest::newRow("lone minus reads 0") << "X=\"-\" Y=\"-7\"" << "pos" << QVariant(QPoint(0, -7));
    QTest::newRow("Z whole") << "Z=\"-12\"" << "z" << QVariant(-12.0);
    QTest::newRow("Z applied") << "Z=\"3.5\"" << "z" << QVariant(3.5);
    // 2147483648 is one past the largest 32-bit int, so the Z is not taken and z stays 0. The row
    // above shows a Z of 3.5 is applied, so fractions are allowed.
    QTest::newRow("Z 2147483648 is no Z") << "Z=\"2147483648\"" << "z" << QVariant(0.0);
    QTest::newRow("ZIndex") << "ZIndex=\"2\"" << "z" << QVariant(2.0);
    QTest::newRow("Opacity") << "Opacity=\"0.25\"" << "opacity" << QVariant(0.25);
    // Opacity that is no number reads 0.
    QTest::newRow("Opacity not a number") << "Opacity=\"half\"" << "opacity" << QVariant(0.0);
    QTest::newRow("DroppableItems accepts drops") << "DroppableItems=\"card\"" << "acceptsDrop" << QVariant(true);
    // Attributes apply in document order: a later AcceptsDrop="false" undoes the acceptance that
    // DroppableItems gave.
    QTest::newRow("later AcceptsDrop false") << "DroppableItems=\"card\" AcceptsDrop=\"false\"" << "acceptsDrop"
                                             << QVariant(false);
    QTest::newRow("Icon") << "Icon=\"objects/icon.xml\"" << "iconized" << QVariant(false);
    QTest::newRow("Object") << "Object=\"objects/full.xml\"" << "iconized" << QVariant(true);
    // commonAttributes joins the nine flags with spaces in this order. InvokeDropFailed="no" reads
    // 0, the same as false.
    QTest::newRow("flags") << "ToFrontOnDrag=\"false\" InvokeDropFailed=\"no\" ReparentOnDrop=\"true\" "
                              "ReparentOnDrag=\"true\" DropBringToFront=\"false\" IconizeDrops=\"true\" "
                              "DeIconizeDrops=\"true\" IgnoreDragLock=\"true\" ChecksGestures=\"true\""
                           << "flags" << QVariant(QStringLiteral("0 0 1 1 0 1 1 1 1"));
    // ShearH alone leaves the vertical shear at 0.
    QTest::newRow("ShearH alone") << "ShearH=\"0.5\"" << "shear" << QVariant(QPointF(0.5, 0));
}

void tst_ObjectFiles::commonAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    KSObject *o = loadOne(attributes);
    QVERIFY(o);
    QVariant actual;
    // An unknown field name leaves actual as an invalid QVariant, so the comparison fails instead
    // of passing silently.
    if (field == QLatin1String("dragType"))
        actual = o->dragType;
    else if (field == QLatin1String("dragBoundingMode"))
        actual = o->dragBoundingMode;
    else if (field == QLatin1String("dragBounds"))
        actual = o->dragBounds;
    else if (field == QLatin1String("maxKineticVelocity"))
        actual = o->rare().maxKineticVelocity;
    else if (field == QLatin1String("gestureOnWidth"))
        actual = o->rare().gestureOnWidth;
    else if (field == QLatin1String("gestureOnHeight"))
        actual = o->rare().gestureOnHeight;
    else if (field == QLatin1String("visible"))
        actual = o->visible();
    else if (field == QLatin1String("pos"))
        actual = QPoint(o->x(), o->y());
    else if (field == QLatin1String("z"))
        actual = o->zValue();
    else if (field == QLatin1String("opacity"))
        actual = o->getOpacity();
    else if (field == QLatin1String("acceptsDrop"))
        actual = o->acceptsDrop;
    else if (field == QLatin1String("iconized"))
        actual = o->getIconized();
    else if (field == QLatin1String("shear"))
        actual = QPointF(o->hshear(), o->vshear());
    else if (field == QLatin1String("flags"))
        actual = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                     .arg(o->toFrontOnDrag)
                     .arg(o->invokeDropFailed)
                     .arg(o->reparentOnDrop)
                     .arg(o->reparentOnDrag)
                     .arg(o->dropBringToFront)
                     .arg(o->iconizeDrops)
                     .arg(o->deIconizeDrops)
                     .arg(o->ignoreDragLock)
                     .arg(o->checksGestures);
    QCOMPARE(actual, expected);
}

void tst_ObjectFiles::dragTargets()
{
    // Targets are named as self, root, a sibling's id, a path from root, and main.handle. f names
    // an object that the file declares only after it.
    fx.load(QStringLiteral("d.xml"),
            QStringLiteral("<Root><Group Id=\"handle\"/>"
                           "<Group Id=\"a\" DragTarget=\"self\"/>"
                           "<Group Id=\"b\" DragTarget=\"root\"/>"
                           "<Group Id=\"c\" DragTarget=\"handle\"/>"
                           "<Group Id=\"d\" DragTarget=\"root.handle\"/>"
                           "<Group Id=\"e\" DragTarget=\"main.handle\"/>"
                           "<Group Id=\"f\" DragTarget=\"later\"/><Group Id=\"later\"/></Root>"),
            QStringLiteral("d"));
    KSObject *root = fx.find(QStringLiteral("d"));
    KSObject *handle = fx.find(QStringLiteral("d.handle"));
    QCOMPARE(fx.find(QStringLiteral("d.a"))->dragTarget.data(), fx.find(QStringLiteral("d.a")));
    QCOMPARE(fx.find(QStringLiteral("d.b"))->dragTarget.data(), root);
    QCOMPARE(fx.find(QStringLiteral("d.c"))->dragTarget.data(), handle);
    QCOMPARE(fx.find(QStringLiteral("d.d"))->dragTarget.data(), handle);
    // main.handle finds the same object as root.handle, because for a top-level load the file's
    // root is also its main (see rootPositionNotApplied).
    QCOMPARE(fx.find(QStringLiteral("d.e"))->dragTarget.data(), handle);
    QVERIFY(!fx.find(QStringLiteral("d.f"))->dragTarget); // not loaded yet when read

    // The target is a guarded pointer: once it is gone it reads null.
    KSObject *c = fx.find(QStringLiteral("d.c"));
    // Running the posted DeferredDelete events destroys the handle before the guarded pointer is
    // read.
    fx.engine->Remove(handle, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!c->dragTarget);
}

void tst_ObjectFiles::dropTargetMark()
{
    KSObject *o = loadOne(QStringLiteral("DroppableItems=\"card\""));
    QCOMPARE(o->rare().droppableItems, QStringLiteral("card"));
    // Data key 0 of the graphics item holds 1 on an object that accepts drops.
    QCOMPARE(o->GetItem()->data(0).toInt(), 1);
    // A fresh fixture is needed because loadOne uses id t again, and a taken top-level id is
    // refused (see refusedTopLevelIdLeavesNothing).
    fx.tearDown();
    fx.setUp();
    o = loadOne(QStringLiteral("DroppableItems=\"card\" AcceptsDrop=\"false\""));
    // With AcceptsDrop false the key is not set at all, not merely set to 0.
    QVERIFY(!o->GetItem()->data(0).isValid());
}

// Objects of a file carry the block of seldom set members only where an attribute sets
// one of them; the others' values read the same either way.
void tst_ObjectFiles::seldomMembersOnlyWhereSet()
{
    fx.load(QStringLiteral("seldom.xml"),
            QStringLiteral("<Root><Group Id=\"plain\" X=\"3\" DragType=\"X\" ToFrontOnDrag=\"false\"/>"
                           "<Group Id=\"key\" DropKey=\"card\"/><Group Id=\"fast\" MaxKineticVelocity=\"12\"/></Root>"),
            QStringLiteral("s"));
    KSObject *plain = fx.find(QStringLiteral("s.plain"));
    KSObject *key = fx.find(QStringLiteral("s.key"));
    KSObject *fast = fx.find(QStringLiteral("s.fast"));
    QVERIFY(plain && key && fast);
    // plain sets only ordinary attributes, so it gets no rarePart, yet X and ToFrontOnDrag still
    // read back through its fields.
    QVERIFY(!plain->rarePart && !plain->toFrontOnDrag && plain->x() == 3);
    QVERIFY(key->rarePart && fast->rarePart);
    QCOMPARE(key->rare().dropKey, QStringLiteral("card"));
    // A block made for DropKey alone still holds the default 40 for maxKineticVelocity.
    QCOMPARE(key->rare().maxKineticVelocity, 40);
    QCOMPARE(fast->rare().maxKineticVelocity, 12);
    QVERIFY(fast->rare().dropKey.isEmpty());
}

void tst_ObjectFiles::rootPositionNotApplied()
{
    KSObject *root = fx.load(QStringLiteral("r.xml"),
                             QStringLiteral("<Root X=\"50\" Y=\"60\" Z=\"4\" Opacity=\"0.5\" Visible=\"false\"/>"),
                             QStringLiteral("r"));
    // X, Y and Z on the file's Root are ignored, while Opacity and Visible on it are applied.
    QCOMPARE(root->x(), 0);
    QCOMPARE(root->y(), 0);
    QCOMPARE(root->zValue(), 0.0);
    QCOMPARE(root->getOpacity(), 0.5);
    QVERIFY(!root->visible());
    // For a top-level load, root and main are the object itself and its path is just the load's
    // id.
    QCOMPARE(root->root.data(), root);
    QCOMPARE(root->main, root);
    QCOMPARE(root->path, QStringLiteral("r"));
}

void tst_ObjectFiles::angleWithoutScale_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QTransform>("transform");
    QTest::newRow("Angle alone turns") << "Angle=\"90\"" << QTransform().rotate(90);
    const QTransform r = QTransform().rotate(90);
    // With ScaleX, m11 and m22 become the scales (2 and the default 1) instead of the rotation's
    // zeros, while m12 and m21 keep the rotation's terms.
    QTest::newRow("Angle with ScaleX sets m11 and m22")
        << "Angle=\"90\" ScaleX=\"2\"" << QTransform(2, r.m12(), r.m21(), 1, 0, 0);
    QTest::newRow("scale alone") << "ScaleX=\"2\" ScaleY=\"3\"" << QTransform::fromScale(2, 3);
}

void tst_ObjectFiles::angleWithoutScale()
{
    QFETCH(QString, attributes);
    QFETCH(QTransform, transform);
    KSObject *o = loadOne(attributes);
    const QTransform t = o->GetItem()->transform();
    // Only the four linear entries are compared, each within 1e-9; translation is not checked.
    QVERIFY(qAbs(t.m11() - transform.m11()) < 1e-9);
    QVERIFY(qAbs(t.m12() - transform.m12()) < 1e-9);
    QVERIFY(qAbs(t.m21() - transform.m21()) < 1e-9);
    QVERIFY(qAbs(t.m22() - transform.m22()) < 1e-9);
}

void tst_ObjectFiles::groupAndMaskSizes_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("clips");
    // A group without Size is 1 by 1. A single number in Size sets the width and leaves the height
    // 0.
    QTest::newRow("group without size") << "<Group Id=\"o\"/>" << QRectF(0, 0, 1, 1) << false;
    QTest::newRow("group 120x80") << "<Group Id=\"o\" Size=\"120;80\"/>" << QRectF(0, 0, 120, 80) << false;
    QTest::newRow("group with one number") << "<Group Id=\"o\" Size=\"120\"/>" << QRectF(0, 0, 120, 0) << false;
    QTest::newRow("group Clip true") << "<Group Id=\"o\" Clip=\"true\"/>" << QRectF(0, 0, 1, 1) << true;
    // Both Rect corners are inside the mask: 10;20;109;69 spans 109-10+1 = 100 by 69-20+1 = 50.
    QTest::newRow("mask corners included") << "<Mask Id=\"o\" Rect=\"10;20;109;69\"/>" << QRectF(10, 20, 100, 50)
                                           << true;
    QTest::newRow("mask default") << "<Mask Id=\"o\"/>" << QRectF(0, 0, 1, 1) << true;
    // With two numbers the second corner stays at 0,0. QRect from (10,20) to (0,0) has width -9
    // and height -19.
    QTest::newRow("mask with two numbers") << "<Mask Id=\"o\" Rect=\"10;20\"/>" << QRectF(QRect(QPoint(10, 20), QPoint(0, 0)))
                                           << true;
}

void tst_ObjectFiles::groupAndMaskSizes()
{
    QFETCH(QString, element);
    QFETCH(QRectF, rect);
    QFETCH(bool, clips);
    fx.load(QStringLiteral("s.xml"), QStringLiteral("<Root>") + element + QStringLiteral("</Root>"),
            QStringLiteral("t"));
    KSObject *o = fx.find(QStringLiteral("t.o"));
    QVERIFY(o);
    QCOMPARE(o->GetItem()->boundingRect(), rect);
    // The Clip attribute on a group, and each Mask row, set ItemClipsChildrenToShape.
    QCOMPARE(bool(o->GetItem()->flags() & QGraphicsItem::ItemClipsChildrenToShape), clips);
}

void tst_ObjectFiles::partialLoad()
{
    // a holds other. A Section, which is no Group, holds x, which holds b with inner. after comes
    // last.
    fx.write(QStringLiteral("window.xml"),
             QStringLiteral("<Root><Group Id=\"a\"><Group Id=\"other\"/></Group>"
                            "<Section><Group Id=\"x\"><Group Id=\"b\" X=\"5\"><Group Id=\"inner\"/></Group></Group>"
                            "</Section><Group Id=\"after\"/></Root>"));
    KSObject *parent = fx.load(QStringLiteral("host.xml"), QStringLiteral("<Root/>"), QStringLiteral("host"));
    // The result is the Group b (X=5, with one child inner), although in this file b sits inside
    // Section and x, not inside a.
    KSObject *part = fx.engine->Load(QStringLiteral("window.xml->a.b"), parent, QStringLiteral("WC"));
    QVERIFY(part);
    // The part takes the load's id WC, and its path hangs under the parent's.
    QCOMPARE(part->id, QStringLiteral("WC"));
    QCOMPARE(part->path, QStringLiteral("host.WC"));
    QCOMPARE(part->x(), 5);
    // The part is its own root, while its main is the parent it was loaded under.
    QCOMPARE(part->root.data(), part);
    QCOMPARE(part->main, parent);
    QCOMPARE(part->children.size(), 1);
    QCOMPARE(part->children.first()->id, QStringLiteral("inner"));
    QCOMPARE(fx.find(QStringLiteral("host.WC.inner"))->root.data(), part);
    // Only the chosen element and what it holds are made. after, a sibling of Section, is not.
    QVERIFY(!fx.find(QStringLiteral("host.WC.after")));
    QCOMPARE(parent->children.size(), 1);

    // Without a parent the part has no main.
    KSObject *alone = fx.engine->Load(QStringLiteral("window.xml->x"), QStringLiteral("alone"));
    QVERIFY(alone);
    QVERIFY(!alone->main);
    // x is made with its only child b.
    QCOMPARE(alone->children.first()->id, QStringLiteral("b"));
}

void tst_ObjectFiles::partialLoadNotFound()
{
    fx.write(QStringLiteral("w.xml"), QStringLiteral("<Root Id=\"a\"><Group Id=\"b\"/></Root>"));
    // Root takes no part in matching: "a" names no element below it.
    QVERIFY(!fx.engine->Load(QStringLiteral("w.xml->a.b"), QStringLiteral("p")));
    // A name that matches nothing also returns null, and neither attempt registers an object p.
    QVERIFY(!fx.engine->Load(QStringLiteral("w.xml->nothing"), QStringLiteral("p")));
    QVERIFY(!fx.find(QStringLiteral("p")));
}

void tst_ObjectFiles::unknownElementsSkipped()
{
    KSObject *root = fx.load(QStringLiteral("u.xml"),
                             QStringLiteral("<Root><Group Id=\"kept\"/><Bogus><Group Id=\"inside\"/></Bogus>"
                                            "<group Id=\"lower\"/><Group Id=\"also\"/></Root>"),
                             QStringLiteral("u"));
    QVERIFY(root);
    QStringList ids;
    for (KSObject *child : qAsConst(root->children))
        ids << child->id;
    // Bogus and everything inside it are skipped. Element names are case sensitive, so group is
    // unknown too. Children come back in reverse of document order.
    QCOMPARE(ids, QStringList() << QStringLiteral("also") << QStringLiteral("kept"));
    QVERIFY(!fx.find(QStringLiteral("u.inside")));
}

void tst_ObjectFiles::refusedTopLevelIdLeavesNothing()
{
    // This first load holds the top-level id taken.
    fx.load(QStringLiteral("t.xml"), QStringLiteral("<Root><Group Id=\"c\"/></Root>"), QStringLiteral("taken"));
    QString file = fx.dir.path() + QStringLiteral("/t.xml");
    QString id = QStringLiteral("taken");
    const int items = fx.engine->scene.items().size();
    // Calls the static KSObject::Load directly with the taken id; it must return null.
    QVERIFY(!KSObject::Load(file, fx.engine.get(), id, true, nullptr));
    // The refused load adds no scene item, and the first object keeps its one child.
    QCOMPARE(fx.engine->scene.items().size(), items);
    QCOMPARE(fx.find(QStringLiteral("taken"))->children.size(), 1);
}

void tst_ObjectFiles::malformedFileKeepsObjectsAndShowsError()
{
    // The document breaks off inside a start tag after a is made. The load still returns the root,
    // and a stays.
    KSObject *root = fx.load(QStringLiteral("bad.xml"), QStringLiteral("<Root><Group Id=\"a\"/><Group Id=\"b\" <"),
                             QStringLiteral("bad"));
    QVERIFY(root);
    QVERIFY(fx.find(QStringLiteral("bad.a")));

    // The reader's message names the file and the line, readable, in front of every object
    // and inside the part of the scene the view shows; a second error goes below the first.
    QVERIFY(fx.load(QStringLiteral("worse.xml"), QStringLiteral("<Root>\n<Group Id=\"c\"/>\n<Group Id=\"d\" <"),
                    QStringLiteral("worse")));
    QList<QGraphicsTextItem *> notes;
    // Every text item in the scene counts as a note's text here, so the count of 2 assumes the
    // loaded objects make no text items.
    for (QGraphicsItem *item : fx.engine->scene.items(Qt::AscendingOrder)) {
        if (auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item))
            notes << text;
    }
    QCOMPARE(notes.size(), 2);
    // Sorted by top edge, so notes[0] is the upper note.
    std::sort(notes.begin(), notes.end(), [](QGraphicsTextItem *a, QGraphicsTextItem *b) {
        return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
    });
    QVERIFY2(notes[0]->toPlainText().startsWith(QLatin1String("bad.xml, line 1, column ")), qPrintable(notes[0]->toPlainText()));
    QVERIFY2(notes[1]->toPlainText().startsWith(QLatin1String("worse.xml, line 3, column ")), qPrintable(notes[1]->toPlainText()));
    // The viewport rectangle mapped into scene coordinates, the part of the scene the view shows.
    const QRectF visible = fx.view->mapToScene(fx.view->viewport()->rect()).boundingRect();
    for (QGraphicsTextItem *note : notes) {
        QVERIFY(visible.contains(note->sceneBoundingRect()));
        QVERIFY(note->font().pixelSize() >= 12);
        // Every item outside the two notes must lie below each note in z, so the notes draw in
        // front of all objects.
        for (QGraphicsItem *item : fx.engine->scene.items()) {
            QGraphicsItem *top = item->topLevelItem();
            QVERIFY(top == notes[0]->topLevelItem() || top == notes[1]->topLevelItem()
                    || top->zValue() < note->topLevelItem()->zValue());
        }
    }
    // The second note starts at or below the first note's bottom, so they do not overlap.
    QVERIFY(notes[1]->sceneBoundingRect().top() >= notes[0]->sceneBoundingRect().bottom());
}

// Whatever follows the document is an error, a NUL byte as much as any other: a file whose
// end a power loss left as zeros, or zeros with leftovers after them, keeps the objects read
// and shows a note on the line where the bytes start.
void tst_ObjectFiles::bytesAfterTheDocumentShowAnError_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("where");

    // The length 40 covers every byte of the literal, including its terminating NUL. Without it
    // the array would stop at the first NUL, after the 28 bytes of the document.
    QTest::newRow("NUL and leftovers after the root")
        << QByteArray("<Root><Group Id=\"a\"/></Root>\0garbage<x>", 40) << QStringLiteral("line 1, column ");
    QTest::newRow("NUL padding after the root")
        << QByteArray("<Root>\n<Group Id=\"a\"/>\n</Root>\n") + QByteArray(64, '\0') << QStringLiteral("line 4, column ");
    QTest::newRow("NUL padding before the root's end")
        << QByteArray("<Root>\n<Group Id=\"a\"/>\n") + QByteArray(64, '\0') << QStringLiteral("line 3, column ");
}

void tst_ObjectFiles::bytesAfterTheDocumentShowAnError()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, where);
    QFile file(fx.dir.path() + QStringLiteral("/padded.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    // The load succeeds: objects read before the trailing bytes are kept.
    QVERIFY(fx.engine->Load(QStringLiteral("padded.xml"), QStringLiteral("padded"), true, nullptr));
    QVERIFY(fx.find(QStringLiteral("padded.a")));
    const QList<KSErrorNote *> shown = notes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(wordsOf(shown[0]).startsWith(QStringLiteral("padded.xml, ") + where), qPrintable(wordsOf(shown[0])));
}

// One file has one note however often it is read, and the note goes once the objects of
// every reading that showed it are gone; another file's note stays.
void tst_ObjectFiles::errorNoteShownOnceAndGoesWithItsObjects()
{
    const QString broken = QStringLiteral("<Root><Group Id=\"a\"/>\n<Group Id=\"b\" <");
    KSObject *first = fx.load(QStringLiteral("bad.xml"), broken, QStringLiteral("first"));
    // The same file under another id adds no second note.
    KSObject *second = fx.load(QStringLiteral("bad.xml"), broken, QStringLiteral("second"));
    QVERIFY(first && second);
    QVERIFY(fx.load(QStringLiteral("other.xml"), QStringLiteral("<Root><Group Id=\"c\" <"), QStringLiteral("other")));
    QList<KSErrorNote *> shown = notes();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(wordsOf(shown[0]).startsWith(QLatin1String("bad.xml, line 2, column ")), qPrintable(wordsOf(shown[0])));
    QVERIFY2(wordsOf(shown[1]).startsWith(QLatin1String("other.xml, line 1, column ")), qPrintable(wordsOf(shown[1])));
    // other.xml's note stands wholly below bad.xml's.
    QVERIFY(shown[1]->y() >= shown[0]->sceneBoundingRect().bottom());

    // The first widget closes: the note stays for the second.
    fx.engine->Remove(first, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both notes remain, because the second reading's objects still live.
    QCOMPARE(notes().size(), 2);
    fx.engine->Remove(second, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shown = notes();
    QCOMPARE(shown.size(), 1);
    // Only other.xml's note is left, matched by the file name the note keeps.
    QCOMPARE(shown[0]->file(), QStringLiteral("other.xml"));

    // Read again, the file shows its note again, once.
    QVERIFY(fx.load(QStringLiteral("bad.xml"), broken, QStringLiteral("third")));
    QVERIFY(fx.load(QStringLiteral("bad.xml"), broken, QStringLiteral("fourth")));
    // Two more readings show bad.xml's note once again, beside other.xml's, for 2 notes in all.
    QCOMPARE(notes().size(), 2);
}

// A note of a file that made no object stays until a tap on it, which nothing below gets.
void tst_ObjectFiles::errorNoteGoesOnATap()
{
    fx.eval(QStringLiteral("var pressed = 0;"));
    // A group covering the whole 240 by 320 scene lies under the note. Its handler counts presses
    // in pressed and returns true to take them.
    QVERIFY(fx.load(QStringLiteral("under.xml"),
                    QStringLiteral("<Root><Group Id=\"b\" Size=\"240;320\"><Script>"
                                   "this.onMouseDown = function(e) { pressed++; return true; };"
                                   "</Script></Group></Root>"),
                    QStringLiteral("under")));
    // Text that is no XML makes nothing. The second load of it must not add a second note.
    QVERIFY(!fx.load(QStringLiteral("garbage.xml"), QStringLiteral("not xml"), QStringLiteral("g")));
    QVERIFY(!fx.load(QStringLiteral("garbage.xml"), QStringLiteral("not xml"), QStringLiteral("g")));
    QList<KSErrorNote *> shown = notes();
    QCOMPARE(shown.size(), 1);

    Finger finger(&fx.engine->scene);
    // The tap lands 10 right of and 5 below the note's top-left corner.
    const QPointF at = shown[0]->sceneBoundingRect().topLeft() + QPointF(10, 5);
    QVERIFY(finger.press(at));
    finger.release(at);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(notes().isEmpty());
    // The group below never saw the tap that removed the note.
    QCOMPARE(fx.eval(QStringLiteral("pressed")).toInt32(), 0);
    // The widget below takes the next tap.
    QVERIFY(finger.press(at));
    finger.release(at);
    QCOMPARE(fx.eval(QStringLiteral("pressed")).toInt32(), 1);
}

void tst_ObjectFiles::missingFile()
{
    QVERIFY(!fx.engine->Load(QStringLiteral("nowhere.xml"), QStringLiteral("n")));
    // A failed load leaves the engine out of its loading state.
    QVERIFY(!fx.engine->loading());
    // A file whose document element is not Root makes nothing.
    QVERIFY(!fx.load(QStringLiteral("g.xml"), QStringLiteral("<Group Id=\"g\"/>"), QStringLiteral("g")));
}

// A file marked as UTF-16 or UTF-32 reads as the same file in UTF-8.
void tst_ObjectFiles::wideFilesRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The inner Id is raw UTF-8 bytes, so each encoding must decode to the same name.
    const QByteArray document = "<Root><Group Id=\"a\" X=\"5\"><Group Id=\"\xc3\xa9t\xc3\xa9\" Y=\"7\"/></Group></Root>";
    QTest::newRow("UTF-8") << document;
    // Each wide row is HostileXml::encoded's output with its byte-order mark put in front.
    QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe", 2) + HostileXml::encoded("UTF-16LE", document);
    QTest::newRow("UTF-16BE") << QByteArray("\xfe\xff", 2) + HostileXml::encoded("UTF-16BE", document);
    QTest::newRow("UTF-32LE") << QByteArray("\xff\xfe\0\0", 4) + HostileXml::encoded("UTF-32LE", document);
}

void tst_ObjectFiles::wideFilesRead()
{
    QFETCH(QByteArray, bytes);
    QFile file(fx.dir.path() + QStringLiteral("/wide.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QVERIFY(fx.engine->Load(QStringLiteral("wide.xml"), QStringLiteral("w"), true, nullptr));
    // No note may appear: the wide file is not taken as malformed.
    QVERIFY(notes().isEmpty());
    KSObject *a = fx.find(QStringLiteral("w.a"));
    QVERIFY(a);
    QCOMPARE(a->x(), 5);
    // The inner object is found by the decoded Id, so the name survived the conversion.
    KSObject *inner = fx.find(QString::fromUtf8("w.a.\xc3\xa9t\xc3\xa9"));
    QVERIFY(inner);
    QCOMPARE(inner->y(), 7);
}

// Documents made to get past the bounds of an outside document (entities that open
// elements apart, entity chains, byte-order marks against declarations, an entity naming
// itself, 100,000 levels, laughs in three encodings) are malformed files: one note on a
// line the file has, what came before the fault stays, and nothing made nests deeper
// than the reader's bound.
void tst_ObjectFiles::hostileFileIsMalformed_data()
{
    QTest::addColumn<QByteArray>("document");
    // HostileXml builds the rows from the root and element names and the engine's object-file size
    // bound.
    for (const HostileXml::Document &d : HostileXml::documents("Root", "Group", int(RenderEngine::MaxObjectFile)))
        QTest::newRow(d.name) << d.bytes;
}

void tst_ObjectFiles::hostileFileIsMalformed()
{
    QFETCH(QByteArray, document);
    QFile file(fx.dir.path() + QStringLiteral("/hostile.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    KSObject *made = fx.engine->Load(QStringLiteral("hostile.xml"), QStringLiteral("h"), true, nullptr);
    // The load has ended, whatever it returned.
    QVERIFY(!fx.engine->loading());
    const QList<KSErrorNote *> shown = notes();
    QCOMPARE(shown.size(), 1);
    // The note must begin with the file name, then a line and a column.
    const QRegularExpressionMatch where =
        QRegularExpression(QStringLiteral("^hostile\\.xml, line (\\d+), column \\d+: ")).match(wordsOf(shown.first()));
    QVERIFY2(where.hasMatch(), qPrintable(wordsOf(shown.first())));
    // The reported line cannot exceed the file's own count of lines, which is its line feeds plus
    // one.
    QVERIFY(where.captured(1).toInt() <= document.count('\n') + 1);
    int depth = 0;
    // Follows first children down from the returned root. A null result gives depth 0.
    for (KSObject *o = made; o && !o->children.isEmpty(); o = o->children.first())
        ++depth;
    QVERIFY2(depth < OutsideXmlReader::MaxDepth, qPrintable(QString::number(depth)));
}

// Files as large as an object file may be that make much of their size: each is read, or
// broken off at a bound with one note, and no load makes more than MaxObjects objects
// (4 MB of "<Group/>" made half a million).
void tst_ObjectFiles::largeFileIsBounded_data()
{
    QTest::addColumn<QByteArray>("document");
    // These rows also use the outside reader's attribute limit.
    for (const HostileXml::Document &d :
         HostileXml::largeDocuments("Root", "Group", int(RenderEngine::MaxObjectFile), OutsideXmlReader::MaxAttributes))
        QTest::newRow(d.name) << d.bytes;
    // Paths hold their ancestors' ids: under 250 levels of ids of 1,000 characters each
    // "<Group Id="a"/>" would cost 500 KB, some 5 GB for the file.
    QByteArray deep = "<Root>";
    // 250 nested Groups, each with an Id of 1,000 copies of i.
    for (int level = 0; level < 250; ++level)
        deep += "<Group Id=\"" + QByteArray(1000, 'i') + "\">";
    const QByteArray end = QByteArray("</Group>").repeated(250) + "</Root>";
    const QByteArray sibling = "<Group Id=\"a\"/>";
    // The siblings fill the room left below MaxObjectFile: the bound minus the opening and closing
    // parts, divided by the 15 bytes of one sibling and rounded down.
    deep += sibling.repeated(int((RenderEngine::MaxObjectFile - deep.size() - end.size()) / sibling.size())) + end;
    QTest::newRow("long ids nested deeply") << deep;
}

void tst_ObjectFiles::largeFileIsBounded()
{
    QFETCH(QByteArray, document);
    QFile file(fx.dir.path() + QStringLiteral("/large.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    KSObject *made = fx.engine->Load(QStringLiteral("large.xml"), QStringLiteral("l"), true, nullptr);
    QVERIFY(!fx.engine->loading());
    // Unlike a hostile file, each large file must still make a root.
    QVERIFY(made);
    // Only the root's direct children are counted against MaxObjects.
    QVERIFY(made->children.size() < KSObjectParser::MaxObjects);
    qint64 pathCharacters = 0;
    // Walks every made object depth first and adds up the lengths of their paths.
    QList<KSObject *> open{made};
    while (!open.isEmpty()) {
        KSObject *o = open.takeLast();
        pathCharacters += o->path.size();
        open += o->children;
    }
    QVERIFY2(pathCharacters <= KSObjectParser::MaxPathCharacters, qPrintable(QString::number(pathCharacters)));
    const QList<KSErrorNote *> shown = notes();
    QVERIFY(shown.size() <= 1);
    if (!shown.isEmpty())
        QVERIFY2(wordsOf(shown.first()).contains(QLatin1String(" than ")), qPrintable(wordsOf(shown.first())));
}

// A file of as many objects as a load makes loads whole; one more is refused there.
void tst_ObjectFiles::objectBoundIsExact()
{
    for (const int objects : {KSObjectParser::MaxObjects, KSObjectParser::MaxObjects + 1}) {
        const QString file = QStringLiteral("bound%1.xml").arg(objects);
        // objects-1 Groups plus the Root make objects objects in all.
        KSObject *made = fx.load(file, QStringLiteral("<Root>") + QStringLiteral("<Group/>").repeated(objects - 1)
                                           + QStringLiteral("</Root>"),
                                 QStringLiteral("b%1").arg(objects));
        QVERIFY(made);
        const QList<KSErrorNote *> shown = notes();
        if (objects == KSObjectParser::MaxObjects) {
            // At MaxObjects every Group is made and no note appears.
            QCOMPARE(made->children.size(), objects - 1);
            QVERIFY(shown.isEmpty());
        } else {
            // One past the bound, the last Group is refused. The root keeps MaxObjects-1 children,
            // so the load makes exactly MaxObjects objects, and the note names MaxObjects.
            QCOMPARE(made->children.size(), objects - 2);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(wordsOf(shown.first()).contains(QStringLiteral("More than %1 objects").arg(objects - 1)),
                     qPrintable(wordsOf(shown.first())));
        }
    }
}

// A handler of the load removes the file's root: nothing of the file stays registered,
// nothing more is made under the removed root (its later Script elements do not run), and
// the id is free again.
void tst_ObjectFiles::objectRemovedDuringItsLoad_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("top level unloads itself in onLoad")
        << QStringLiteral("<Root><Group Id=\"before\"/><Script>this.onLoad = function() { unloadObject(this); };"
                          "</Script><Group Id=\"after\"/></Root>");
    // This Script runs during the load. The later Group's Script would set made and start an
    // interval, and neither may happen.
    QTest::newRow("root unloads itself while loading")
        << QStringLiteral("<Root><Group Id=\"before\"/><Script>unloadObject(this);</Script>"
                          "<Group Id=\"after\"><Script>made = true; setInterval(function() { ticks.push(this.parent); }, 0);"
                          "</Script></Group><Script>made = true;</Script></Root>");
    // A child's Script removes its parent, the root, so inner and after must not be made.
    QTest::newRow("a child unloads the root while loading")
        << QStringLiteral("<Root><Group Id=\"before\"><Script>unloadObject(this.parent);</Script>"
                          "<Group Id=\"inner\"><Script>made = true;</Script></Group></Group>"
                          "<Group Id=\"after\"><Script>made = true;</Script></Group></Root>");
}

void tst_ObjectFiles::objectRemovedDuringItsLoad()
{
    QFETCH(QString, content);
    // Globals that the file's scripts would change if any later part of it ran.
    fx.eval(QStringLiteral("var made = false; var ticks = [];"));
    // The load returns null because its root is gone.
    QVERIFY(!fx.load(QStringLiteral("w.xml"), content, QStringLiteral("w")));
    QVERIFY(!fx.engine->loading());
    for (const QString &path : {QStringLiteral("w"), QStringLiteral("w.before"), QStringLiteral("w.before.inner"),
                                QStringLiteral("w.after")})
        QVERIFY2(!fx.find(path), qPrintable(path));
    QCOMPARE(fx.eval(QStringLiteral("made")).toBool(), false);
    // The file's id w is not left behind as a script global.
    QCOMPARE(fx.eval(QStringLiteral("typeof w")).toString(), QStringLiteral("undefined"));
    // Deferred deletes run and a zero wait passes through the event loop, giving any interval a
    // chance to fire; ticks must stay empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(0);
    QCOMPARE(fx.eval(QStringLiteral("ticks.length")).toInt32(), 0);

    // The id is free, and the top level holds only live objects.
    KSObject *again = fx.load(QStringLiteral("plain.xml"), QStringLiteral("<Root/>"), QStringLiteral("w"));
    QVERIFY(again);
    QCOMPARE(fx.find(QStringLiteral("w")), again);
    QVERIFY(fx.engine->NextHighestDepth(again) >= 0);
}

// Object files, script files and images must be regular files: a FIFO (which would block
// the reader for ever) or a folder reads as a missing file.
void tst_ObjectFiles::nonRegularFilesReadAsMissing()
{
    const QByteArray fifo = QFile::encodeName(fx.dir.path() + QStringLiteral("/fifo"));
    // Makes fifo.xml, fifo.js and fifo.png as named pipes with mode 0600.
    for (const char *suffix : {".xml", ".js", ".png"})
        QCOMPARE(mkfifo((fifo + suffix).constData(), 0600), 0);
    QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("folder.xml")));

    // Neither a pipe nor a folder loads, whether through Load or the script function loadObject.
    QVERIFY(!fx.engine->Load(QStringLiteral("fifo.xml"), QStringLiteral("f")));
    QVERIFY(!fx.engine->Load(QStringLiteral("folder.xml"), QStringLiteral("d")));
    QVERIFY(fx.eval(QStringLiteral("loadObject('fifo.xml', null, 'g')")).isNull());

    fx.eval(QStringLiteral("var ran = false;"));
    // A pipe used as a script Source or as an Image is passed over. The Image object is still made
    // and the later inline Script still runs.
    KSObject *w = fx.load(QStringLiteral("w.xml"),
                          QStringLiteral("<Root><Script Source=\"fifo.js\"/><Image Id=\"i\" Image=\"fifo.png\"/>"
                                         "<Script>ran = true;</Script></Root>"),
                          QStringLiteral("w"));
    QVERIFY(w);
    QVERIFY(fx.find(QStringLiteral("w.i")));
    QCOMPARE(fx.eval(QStringLiteral("ran")).toBool(), true);
}

// An object file that cannot be read is named in the log with the reason, once.
void tst_ObjectFiles::unreadFileSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << "missing" << "object file not found:";
    QTest::newRow("a folder") << "folder" << "object file is no regular file";
    QTest::newRow("a pipe") << "fifo" << "object file is no regular file";
    QTest::newRow("a link to a pipe") << "link" << "object file is no regular file";
    QTest::newRow("past its bound")
        << "big" << QStringLiteral("object file is larger than %1 bytes:").arg(RenderEngine::MaxObjectFile);
}

void tst_ObjectFiles::unreadFileSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // The row's kind becomes part of the file name, as in unread-fifo.xml.
    const QString name = QStringLiteral("unread-%1.xml").arg(kind).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString file = fx.dir.filePath(name);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(fx.dir.path()).mkdir(name));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("link")) {
        // The link row names the object file as a symbolic link to a pipe beside it.
        QCOMPARE(mkfifo(QFile::encodeName(fx.dir.filePath(QStringLiteral("unread-pipe"))).constData(), 0600), 0);
        QVERIFY(QFile::link(fx.dir.filePath(QStringLiteral("unread-pipe")), file));
    } else if (kind == QLatin1String("big")) {
        fx.write(name, QStringLiteral("<Root/>"));
        // The seven-byte <Root/> is extended with zero bytes to one byte past MaxObjectFile.
        QVERIFY(QFile::resize(file, RenderEngine::MaxObjectFile + 1));
    }
    const WarningLog warnings;
    // Two loads under ids u0 and u1, yet the log must hold just one matching line.
    for (int i = 0; i < 2; ++i)
        QVERIFY(!fx.engine->Load(name, QStringLiteral("u%1").arg(i)));
    const QStringList lines = warnings.texts().filter(QStringLiteral("object file"));
    QCOMPARE(lines.size(), 1);
    // The line begins with the reason and ends with the full path of the file.
    QVERIFY2(lines.first().startsWith(said) && lines.first().endsWith(file), qPrintable(lines.first()));
}

// An object file or a script file is looked at once, on the file opened: a reader that
// checks the path and then opens it (two looks) sooner or later opens a FIFO that took the
// file's place in between, and waits in open() for good.
void tst_ObjectFiles::fileTurningIntoAFifoNeverBlocks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("contents");
    QTest::newRow("object file") << QStringLiteral("race.xml")
                                 << QStringLiteral("<Root><Script>++runs;</Script></Root>");
    QTest::newRow("script file") << QStringLiteral("race.js") << QStringLiteral("++runs;");
}

void tst_ObjectFiles::fileTurningIntoAFifoNeverBlocks()
{
    QFETCH(QString, file);
    QFETCH(QString, contents);
    // For a script row the race runs on race.js, and the file loaded is runs.xml, which names it
    // as its Script Source.
    const QString load = file.endsWith(QLatin1String(".js"))
        ? fx.write(QStringLiteral("runs.xml"), QStringLiteral("<Root><Script Source=\"%1\"/></Root>").arg(file))
        : file;
    // SwapRace is given the full path and the bytes to place there. isMade must hold before the
    // run starts.
    SwapRace race(fx.dir.filePath(file), contents.toUtf8());
    QVERIFY(race.isMade());
    fx.eval(QStringLiteral("var runs = 0;"));
    // A script file found as a FIFO is said each time.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrox.core.script.warning=false"));
    const auto sayAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    int loads = 0;
    // Each load uses a new id, r1, r2 and so on, and a made object is removed and deleted straight
    // away, so the loads never collide.
    QVERIFY(race.run(3000, [&] {
        if (KSObject *o = fx.engine->Load(load, QStringLiteral("r%1").arg(++loads), true, nullptr))
            fx.engine->Remove(o, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }));
    // The file was found as a file too.
    QVERIFY(fx.eval(QStringLiteral("runs")).toInt32() > 0);
}

// A file larger than its bound is not read at all (its size is looked at before it is
// parsed or run): an object file makes nothing and shows a note, as a malformed one does;
// a script file runs nothing, as a missing one, and is said in a warning. The files are
// sparse: what follows their first line reads as zero bytes, a comment's in a script.
void tst_ObjectFiles::filesBeyondTheirBound_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    // The rows sit exactly at each bound and one byte past it.
    const qint64 objects = RenderEngine::MaxObjectFile;
    const qint64 scripts = RenderEngine::MaxScriptFile;
    QTest::newRow("object file at its bound") << QStringLiteral("big.xml") << objects << true;
    QTest::newRow("object file past its bound") << QStringLiteral("big.xml") << objects + 1 << false;
    QTest::newRow("script file at its bound") << QStringLiteral("big.js") << scripts << true;
    QTest::newRow("script file past its bound") << QStringLiteral("big.js") << scripts + 1 << false;
}

void tst_ObjectFiles::filesBeyondTheirBound()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(bool, read);
    const bool script = file.endsWith(QLatin1String(".js"));
    fx.write(file, script ? QStringLiteral("ran = true; // ")
                          : QStringLiteral("<Root><Script>ran = true;</Script></Root>"));
    QVERIFY(QFile::resize(fx.dir.filePath(file), size));
    const QString load = script
        ? fx.write(QStringLiteral("runs.xml"), QStringLiteral("<Root><Script Source=\"big.js\"/></Root>"))
        : file;
    fx.eval(QStringLiteral("var ran = false;"));
    const WarningLog warnings;
    KSObject *made = fx.engine->Load(load, QStringLiteral("big"), true, nullptr);
    QCOMPARE(fx.eval(QStringLiteral("ran")).toBool(), read);
    // A script past its bound still lets runs.xml load, so made is expected for every script row
    // but only for object files that are read.
    QCOMPARE(made != nullptr, read || script);
    if (read)
        return;
    if (script) {
        // The warning that names the script file must say "is larger than". On failure all
        // warnings are printed.
        QVERIFY2(warnings.matching(file).contains(QLatin1String("is larger than")),
                 qPrintable(warnings.texts().join(QLatin1Char('\n'))));
    } else {
        const QList<KSErrorNote *> shown = notes();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(wordsOf(shown.first()), QStringLiteral("big.xml, line 1, column 1: the file is larger than %1 bytes")
                                             .arg(RenderEngine::MaxObjectFile));
    }
}

// Each Root of a whole file makes a top object of the load. Under a parent the second one
// is another child of that parent, with the load's id, and the load's result; at the top
// level it would take the id the first one holds, and is skipped with its content.
void tst_ObjectFiles::secondRoot()
{
    const QString twoRoots = QStringLiteral("<Root><Group Id=\"a\"/><Root Id=\"ignored\"><Group Id=\"b\"/></Root></Root>");
    KSObject *top = fx.load(QStringLiteral("two.xml"), twoRoots, QStringLiteral("top"));
    QVERIFY(top);
    QVERIFY(fx.find(QStringLiteral("top.a")));
    // b, inside the second Root, is skipped along with it.
    QVERIFY(!fx.find(QStringLiteral("top.b")));
    QCOMPARE(top->children.size(), 1);

    fx.load(QStringLiteral("p.xml"), QStringLiteral("<Root/>"), QStringLiteral("p"));
    KSObject *parent = fx.find(QStringLiteral("p"));
    QVERIFY(parent);
    // Under a parent the same file makes two children of p. The one returned is made from the
    // second Root and takes the id w.
    KSObject *result = fx.engine->Load(QStringLiteral("two.xml"), parent, QStringLiteral("w"));
    QVERIFY(result);
    QCOMPARE(parent->children.size(), 2);
    QCOMPARE(result->parent, parent);
    QCOMPARE(result->id, QStringLiteral("w"));
    QCOMPARE(result->children.size(), 1);
    QCOMPARE(result->children.first()->id, QStringLiteral("b"));
    // The parent lists the returned object first, so the first Root's object is at index 1.
    KSObject *first = parent->children.at(1);
    QVERIFY(first != result);
    QCOMPARE(first->children.size(), 1);
    QCOMPARE(first->children.first()->id, QStringLiteral("a"));

    // Removing the parent takes both.
    fx.engine->Remove(parent, false);
    // Removal marks both objects for deletion at once, before any deferred delete runs.
    QVERIFY(result->isMarkedForDeletion() && first->isMarkedForDeletion());
}

void tst_ObjectFiles::fileNameForms()
{
    fx.write(QStringLiteral("f.xml"), QStringLiteral("<Root/>"));
    // An absolute path loads, as does a name relative to the fixture's folder.
    QVERIFY(fx.engine->Load(fx.dir.path() + QStringLiteral("/f.xml"), QStringLiteral("absolute")));
    fx.write(QStringLiteral("f.kso"), QStringLiteral("<Root/>"));
    // A file ending in .kso is read like one ending in .xml.
    QVERIFY(fx.engine->Load(QStringLiteral("f.kso"), QStringLiteral("kso")));
    QCOMPARE(fx.eval(QStringLiteral("loadObject('f.xml', null, 'scripted').id")).toString(), QStringLiteral("scripted"));
    // A number as parent makes loadObject return null and register nothing.
    QVERIFY(fx.eval(QStringLiteral("loadObject('f.xml', 5, 'five')")).isNull());
    // The script function takes the file, the parent and the id, always all three.
    QVERIFY(fx.eval(QStringLiteral("loadObject('f.xml')")).isError());
    QVERIFY(fx.eval(QStringLiteral("loadObject('f.xml', null)")).isError());
    QVERIFY(!fx.find(QStringLiteral("five")));
    // A loaded object passed as parent puts the child under it, giving the path scripted.child.
    QCOMPARE(fx.eval(QStringLiteral("loadObject('f.xml', scripted, 'child').path")).toString(),
             QStringLiteral("scripted.child"));
    // unloadObject given a number or undefined is called before the real unload; the checks below
    // only look at scripted.
    fx.eval(QStringLiteral("unloadObject(5); unloadObject(undefined);"));
    fx.eval(QStringLiteral("unloadObject(scripted)"));
    // Unloading scripted takes its child with it.
    QVERIFY(!fx.find(QStringLiteral("scripted")));
    QVERIFY(!fx.find(QStringLiteral("scripted.child")));
}

QTEST_MAIN(tst_ObjectFiles)
#include "tst_ObjectFiles.moc"
