#include "KSErrorNote.h"

#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QVariant>

#include <algorithm>

static const qreal NoteZ = 1e9; // in front of every object
static const int Margin = 4;

KSErrorNote::KSErrorNote(const QString &file) : fileName(file)
{
    setZValue(NoteZ);
    setAcceptedMouseButtons(Qt::LeftButton);
    text = new QGraphicsTextItem(this);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    text->setDefaultTextColor(Qt::white);
    // Presses on the words are the note's.
    text->setAcceptedMouseButtons(Qt::NoButton);
}

QString KSErrorNote::describe(const QString &file, int line, int column, const QString &message)
{
    return QStringLiteral("%1, line %2, column %3: %4").arg(file).arg(line).arg(column).arg(message);
}

// Where a scene keeps the bands its notes keep clear of: left, top, right and bottom.
static const char *const KeptClearProperty = "kestroxNotesKeepClear";

static QMargins keptClear(const QGraphicsScene *scene)
{
    const QVariantList sides = scene->property(KeptClearProperty).toList();
    if (sides.size() != 4)
        return QMargins();
    return QMargins(sides.at(0).toInt(), sides.at(1).toInt(), sides.at(2).toInt(), sides.at(3).toInt());
}

// The part of the scene a person sees, less the bands kept clear; the scene's rectangle
// before a view shows it.
static QRectF visibleArea(QGraphicsScene *scene)
{
    const QList<QGraphicsView *> views = scene->views();
    QRectF area = scene->sceneRect();
    if (!views.isEmpty()) {
        QGraphicsView *view = views.first();
        area = view->mapToScene(view->viewport()->rect()).boundingRect();
    }
    const QRectF room = area.marginsRemoved(QMarginsF(keptClear(scene)));
    // A band wider than the view leaves the note the view itself.
    return room.isValid() ? room : area;
}

// The notes that stand in `parent` (null: at top level).
static QList<KSErrorNote *> notesIn(QGraphicsScene *scene, QGraphicsItem *parent)
{
    QList<KSErrorNote *> notes;
    const QList<QGraphicsItem *> items = parent ? parent->childItems() : scene->items();
    for (QGraphicsItem *item : items) {
        auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
        if (note && note->parentItem() == parent && !note->isLeaving())
            notes << note;
    }
    return notes;
}

// The group a note stands in: the one the objects are loaded into, or the nearest group
// above it, that neither clips its children (the note would be cut to its size, a bar's
// strip) nor takes their presses (the note could not be tapped away); none: top level.
static QGraphicsItem *noteParent(QGraphicsItem *within)
{
    for (QGraphicsItem *p = within; p; p = p->parentItem()) {
        if (!(p->flags() & QGraphicsItem::ItemClipsChildrenToShape) && !p->handlesChildEvents())
            return p;
    }
    return nullptr;
}

KSErrorNote *KSErrorNote::show(QGraphicsScene *scene, const QString &file, int line, int column,
                               const QString &message, QGraphicsItem *within)
{
    if (!scene)
        return nullptr;
    QGraphicsItem *parent = noteParent(within && within->scene() == scene ? within : nullptr);
    const QRectF visible = visibleArea(scene);
    const qreal width = qMax<qreal>(40, visible.width() - 2 * Margin);
    const QString words = describe(file, line, column, message);
    const QList<KSErrorNote *> standing = notesIn(scene, parent);
    for (KSErrorNote *note : standing) {
        if (note->file() == file) {
            note->setWords(words, width);
            return note;
        }
    }
    // In the group's own coordinates: a window shows at the view's origin when it is the
    // one shown, wherever a slide has left it meanwhile.
    qreal top = visible.top() + Margin;
    for (KSErrorNote *note : standing)
        top = qMax(top, note->y() + note->boundingRect().bottom() + Margin);
    auto *note = new KSErrorNote(file);
    note->setWords(words, width);
    note->setPos(visible.left() + Margin, top);
    if (parent)
        note->setParentItem(parent);
    else
        scene->addItem(note);
    return note;
}

void KSErrorNote::keepClear(QGraphicsScene *scene, const QMargins &margins)
{
    if (!scene)
        return;
    scene->setProperty(KeptClearProperty,
                       QVariantList{margins.left(), margins.top(), margins.right(), margins.bottom()});
    // The notes that stand, each group's from the top down, placed anew as show() places
    // them: beside the bands, one below the other, as wide as the view now leaves room.
    const QRectF visible = visibleArea(scene);
    const qreal width = qMax<qreal>(40, visible.width() - 2 * Margin);
    QList<QGraphicsItem *> parents;
    for (QGraphicsItem *item : scene->items()) {
        auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
        if (note && !note->isLeaving() && !parents.contains(note->parentItem()))
            parents << note->parentItem();
    }
    for (QGraphicsItem *parent : qAsConst(parents)) {
        QList<KSErrorNote *> notes = notesIn(scene, parent);
        std::sort(notes.begin(), notes.end(), [](KSErrorNote *a, KSErrorNote *b) { return a->y() < b->y(); });
        qreal top = visible.top() + Margin;
        for (KSErrorNote *note : qAsConst(notes)) {
            note->setWords(note->text->toPlainText(), width);
            note->setPos(visible.left() + Margin, top);
            top += note->boundingRect().height() + Margin;
        }
    }
}

void KSErrorNote::dismiss(QGraphicsScene *scene, const QString &file)
{
    if (!scene)
        return;
    for (QGraphicsItem *item : scene->items()) {
        auto *note = qgraphicsitem_cast<KSErrorNote *>(item);
        if (note && !note->isLeaving() && note->file() == file)
            note->go();
    }
}

void KSErrorNote::setWords(const QString &words, qreal width)
{
    prepareGeometryChange();
    text->setTextWidth(width);
    text->setPlainText(words);
    area = QRectF(QPointF(0, 0), text->boundingRect().size());
}

void KSErrorNote::tieTo(QObject *object)
{
    if (!object)
        return;
    ++ties;
    connect(object, &QObject::destroyed, this, [this] {
        if (--ties == 0)
            go();
    });
}

// Hidden at once, so that a new note of the same file stands alone; deleted by the event
// loop, since this may run inside the note's own event handler.
void KSErrorNote::go()
{
    leaving = true;
    hide();
    deleteLater();
}

QRectF KSErrorNote::boundingRect() const
{
    return area;
}

void KSErrorNote::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->fillRect(area, QColor(0x8b, 0x10, 0x10, 0xe6));
}

void KSErrorNote::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    go();
}
