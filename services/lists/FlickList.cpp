#include "FlickList.h"

#include "FlickListStyle.h"
#include "Lists_p.h"
#include "TickCount.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Interval of the motion timer; fling speeds are pixels per interval.
const int MotionInterval = 50;
// A finger that moved less than this is a tap; more is a drag.
const float TapDistance = 10.0f;
// A drag released later than this after its press starts no fling.
const quint32 FlingTimeLimit = 600;
// A tap this soon after the program moved the rows under it was aimed at what stood there
// before: less than the time a person takes to see that the list changed and aim anew. A
// tap that comes later, on rows that have stood still since, is aimed at what it lands on.
const quint32 ReaimTime = 500;

FlickList::Clock platformClock()
{
    return [] { return static_cast<quint32>(TickCount::now()); };
}

} // namespace

FlickList::FlickList(QWidget *parent) : QGraphicsView(parent), clock(platformClock())
{
    setScene(&listScene);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackColor(Qt::white);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHints(QPainter::TextAntialiasing);
    // The list alone decides its scroll position: showing or resizing the view must not
    // re-centre it.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setSceneRect(0, 0, width(), height() + 2 * elasticThreshold);
    verticalScrollBar()->setValue(static_cast<int>(elasticThreshold));
    // The scene is as wide as the list, its frame included, so the view could move a few
    // pixels sideways, as a text editor keeping its cursor in view did: it never does.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0)
            horizontalScrollBar()->setValue(0);
    });
}

FlickList::~FlickList()
{
    clear();
}

void FlickList::addItem(IFlickListItem *item, int index)
{
    if (index == rows.size() + 1)
        index = -1;
    if (index < -1 || index > rows.size())
        return;

    if (index == -1) {
        item->setPos(0, rows.isEmpty() ? elasticThreshold : contentBottom());
        rows.append(item);
    } else {
        const qreal y = index == 0 ? elasticThreshold : rows.at(index - 1)->y() + rows.at(index - 1)->height();
        item->setPos(0, y);
        const qreal h = item->height();
        for (int i = index; i < rows.size(); ++i) {
            IFlickListItem *row = rows.at(i);
            row->setPos(0, row->y() + h);
            ++row->index;
        }
        rows.insert(index, item);
    }
    noteMove();

    item->setWidth(width());
    item->flickList = this;
    item->index = index == -1 ? rows.size() - 1 : index;
    if (listStyle)
        listStyle->apply(item, item->index);
    if (!item->scene())
        listScene.addItem(item);

    if (!initializing) {
        updateSceneRect();
        if (rows.size() == 1)
            scrollTo(0);
        invalidate();
    }
}

void FlickList::beginInitialize()
{
    initializing = true;
}

void FlickList::endInitialize()
{
    initializing = false;
    if (!rows.isEmpty()) {
        updateSceneRect();
        scrollTo(0);
    }
    invalidate();
}

void FlickList::itemHeightChanged(IFlickListItem *item)
{
    if (rows.isEmpty())
        return;
    // A row knows its place; looking it up in the whole list for every row a style sizes
    // made filling a list quadratic (100,000 files took 5.5 s to show).
    int pos = item->index;
    if (pos < 0 || pos >= rows.size() || rows.at(pos) != item)
        pos = rows.indexOf(item);
    if (pos >= 0) {
        for (int i = pos + 1; i < rows.size(); ++i) {
            IFlickListItem *before = rows.at(i - 1);
            rows.at(i)->setPos(0, before->y() + before->height());
        }
        noteMove();
    }
    if (!initializing) {
        const qreal before = sceneRect().height();
        updateSceneRect();
        if (sceneRect().height() < before)
            keepWithinContent();
        invalidate();
    }
}

void FlickList::scrollTo(IFlickListItem *item)
{
    verticalScrollBar()->setValue(static_cast<int>(item->y()));
}

void FlickList::scrollTo(int index)
{
    if (index < 0 || index >= rows.size())
        return;
    scrollTo(rows.at(index));
}

void FlickList::removeItem(IFlickListItem *item)
{
    takeItem(item, true);
}

void FlickList::removeItem(int index)
{
    if (index < 0 || index >= rows.size())
        return;
    takeItem(rows.at(index), false);
}

void FlickList::takeItem(IFlickListItem *item, bool scroll)
{
    const int pos = rows.indexOf(item);
    if (pos < 0)
        return;

    item->flickList = nullptr;
    if (item == selection) {
        emit selected(nullptr, item);
        selection = nullptr;
    }
    const qreal h = item->height();
    for (int i = pos + 1; i < rows.size(); ++i) {
        IFlickListItem *row = rows.at(i);
        row->setPos(0, row->y() - h);
        --row->index;
    }
    rows.removeAt(pos);
    noteMove();
    item->setParentItem(nullptr);
    if (item->scene() == &listScene)
        listScene.removeItem(item);

    if (!rows.isEmpty())
        updateSceneRect();
    if (scroll)
        scrollTo(pos > 0 ? pos - 1 : 0);
    if (!rows.isEmpty())
        keepWithinContent();
    invalidate();
}

void FlickList::clear()
{
    const QList<IFlickListItem *> old = std::exchange(rows, {});
    for (IFlickListItem *row : old) {
        row->setParentItem(nullptr);
        if (row->scene() == &listScene)
            listScene.removeItem(row);
        delete row;
    }
    selection = nullptr;
}

int FlickList::count() const
{
    return rows.size();
}

IFlickListItem *FlickList::item(int index) const
{
    return index >= 0 && index < rows.size() ? rows.at(index) : nullptr;
}

IFlickListItem *FlickList::selected() const
{
    return selection;
}

void FlickList::select(IFlickListItem *item)
{
    if (selection)
        selection->setSelected(false);
    if (!item)
        return;
    pressedOnSelection = item == selection;
    IFlickListItem *previous = selection;
    selection = item;
    item->setSelected(true);
    emit selected(item, previous);
}

void FlickList::setStyle(FlickListStyle *style)
{
    listStyle = style;
    if (style)
        setBackColor(style->backgroundColor());
}

void FlickList::setBackColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setBackgroundRole(QPalette::Window);
    // The viewport paints the list's background, so it takes the same role.
    viewport()->setBackgroundRole(QPalette::Window);
}

void FlickList::setElasticThreshold(float threshold)
{
    elasticThreshold = threshold;
    if (!rows.isEmpty())
        setSceneRect(0, 0, width(), std::max<qreal>(contentBottom(), height()) + bottomDistance + elasticThreshold);
}

float FlickList::getElasticThreshold() const
{
    return elasticThreshold;
}

void FlickList::setBottomDistance(float distance)
{
    bottomDistance = distance;
    updateSceneRect();
}

float FlickList::getBottomDistance() const
{
    return bottomDistance;
}

void FlickList::stop()
{
    if (timerId) {
        killTimer(timerId);
        timerId = 0;
    }
    returning = false;
}

bool FlickList::isMoving() const
{
    return timerId != 0;
}

void FlickList::setClock(Clock clock)
{
    this->clock = clock ? std::move(clock) : platformClock();
}

void FlickList::invalidate()
{
    viewport()->update();
}

void FlickList::advanceMotion()
{
    if (!timerId)
        return;
    QScrollBar *bar = verticalScrollBar();
    const float top = elasticThreshold;
    const float bottom = bar->maximum() - elasticThreshold;

    if (returning) {
        const float end = direction ? top : bottom;
        stop();
        bar->setValue(static_cast<int>(end));
        rememberRows();
        return;
    }

    speed -= deceleration;
    // A speed that ran out ends the fling, but this tick still moves by it.
    if (speed < 0)
        stop();
    const int v = bar->value();
    float next = direction ? v + speed : v - speed;
    if (next < top) {
        stop();
        next = top;
    } else if (next > bottom) {
        stop();
        next = bottom;
    }
    bar->setValue(static_cast<int>(next));
    // The person's fling: the rows are seen where it takes them.
    rememberRows();
}

void FlickList::mousePressEvent(QMouseEvent *event)
{
    press(event);
}

void FlickList::mouseDoubleClickEvent(QMouseEvent *event)
{
    press(event);
}

void FlickList::press(QMouseEvent *event)
{
    stop();
    pressOnMovedPlace = movedSinceLastTap(event->pos());
    QGraphicsItem *item = itemAt(event->pos());
    pressedOnSelection = false;
    // What the finger pressed, taken before anything the press sets off (a focus leaving
    // an editor may scroll the list) moves it.
    shifted = false;
    pressedRow = rowAt(event->pos());
    pressedOnRow = pressedRow;
    pressedRowTop = pressedRow ? mapFromScene(pressedRow->scenePos()).y() : 0;

    // A press inside a child of the selected row (a panel under a widget row, say)
    // belongs to that child: the selection stays, and the child gets the press at the
    // release if it was a tap.
    bool onChildOfSelection = false;
    if (item && item->parentItem()) {
        item = item->topLevelItem();
        onChildOfSelection = selection && item == static_cast<QGraphicsItem *>(selection);
    }

    pressSelected = false;
    selectionBeforePress = selection;
    if (!onChildOfSelection) {
        if (item) {
            if (selection)
                selection->setSelected(false);
            if (IFlickListItem *row = rowOf(item)) {
                pressedOnSelection = row == selection;
                pressSelected = true;
                IFlickListItem *previous = selection;
                selection = row;
                row->setSelected(true);
                emit selected(row, previous);
            }
        }
        listScene.setFocusItem(nullptr, Qt::OtherFocusReason);
    }

    pressY = event->pos().y();
    pressScrollValue = verticalScrollBar()->value();
    pressTick = clock();
    pressed = true;
}

void FlickList::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (!pressed)
        return;
    const float d = event->pos().y() - pressY;
    if (std::abs(d) > TapDistance) {
        verticalScrollBar()->setValue(static_cast<int>(pressScrollValue - d));
        // Paint the new position now so the content follows the finger. Only painting
        // happens here: handling other pending events could run code (a script, a
        // deferred delete) that takes the list away under this handler.
        viewport()->repaint();
    }
}

void FlickList::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed)
        return;
    pressed = false;
    const float y = event->pos().y();

    if (std::abs(pressY - y) < TapDistance) {
        // The release is the list's alone; it goes to no parent widget either.
        event->accept();
        // A list that moved under the finger since the press makes no tap: the release
        // would act on whatever has come under it.
        const bool lands = landsWherePressed(event->pos());
        // A quick tap on a place the program moved since the tap before was aimed at what
        // stood there: it reaches no panel and opens no row; as a first tap does, it only
        // selects the row it landed on. The rows stay remembered as they stood before the
        // move: a person who taps again at once, since nothing happened, is still aiming
        // at them.
        if (lands && pressOnMovedPlace)
            return;
        // The next tap is measured from this one.
        rememberRows();
        tapped = true;
        if (!lands) {
            restoreSelection();
            return;
        }
        IFlickListItem *row = pressedRow.data();
        const QPointer<FlickList> self(this);
        deliverTap(event);
        if (self && pressedOnSelection && row && row == pressedRow.data() && row == selection)
            emit clicked(row);
        return;
    }

    // A dragged list does nothing: the row the drag started on is not left selected, where
    // the next single tap on it would open it.
    restoreSelection();
    // The person moved the list: the rows are seen where the finger left them.
    rememberRows();
    const QScrollBar *bar = verticalScrollBar();
    const int v = bar->value();
    if (v < elasticThreshold) {
        direction = true;
        returning = true;
        startMotion();
        return;
    }
    if (v > bar->maximum() - elasticThreshold) {
        direction = false;
        returning = true;
        startMotion();
        return;
    }

    const quint32 now = clock();
    if (now < pressTick)
        return; // the counter wrapped since the press
    // A release in the same millisecond as its press counts as 1 ms, so the speed stays
    // finite.
    const quint32 elapsed = std::max<quint32>(now - pressTick, 1);
    float dist = pressY - y;
    direction = dist >= 0;
    if (!direction)
        dist = -dist;
    const float flingSpeed = dist * MotionInterval / elapsed;
    if (flingSpeed != 0 && elapsed < FlingTimeLimit) {
        const float limit = listsIsVGA() ? 2.0f * maxSpeed : maxSpeed;
        speed = static_cast<int>(std::min(flingSpeed, limit));
        startMotion();
    }
}

void FlickList::timerEvent(QTimerEvent *event)
{
    if (timerId && event->timerId() == timerId)
        advanceMotion();
    else
        QGraphicsView::timerEvent(event);
}

void FlickList::resizeEvent(QResizeEvent *event)
{
    // The view's own resize handling is not run: the list sets its scene rectangle
    // itself and keeps its scroll position.
    for (IFlickListItem *row : qAsConst(rows))
        row->setWidth(width());
    updateSceneRect();
}

IFlickListItem *FlickList::rowAt(const QPoint &point) const
{
    QGraphicsItem *item = itemAt(point);
    return item ? rowOf(item->topLevelItem()) : nullptr;
}

void FlickList::restoreSelection()
{
    if (!pressSelected)
        return;
    pressSelected = false;
    IFlickListItem *before = selectionBeforePress.data();
    if (before && before->flickList != this)
        before = nullptr; // taken out of the list meanwhile
    if (before == selection)
        return;
    IFlickListItem *pressedSelection = selection;
    if (pressedSelection)
        pressedSelection->setSelected(false);
    selection = before;
    if (selection)
        selection->setSelected(true);
    emit selected(selection, pressedSelection);
}

void FlickList::rememberRows()
{
    seenRows.clear();
    // The scene's index finds what is in view without going through every row.
    const QRectF inView = mapToScene(viewport()->rect()).boundingRect();
    const qreal offset = inView.top();
    for (QGraphicsItem *item : listScene.items(inView)) {
        // The row an item belongs to is the top-level item it stands in, one of this list's.
        const QGraphicsItem *top = item->topLevelItem();
        const auto found = std::find_if(rows.cbegin(), rows.cend(), [top](IFlickListItem *row) { return row == top; });
        if (found == rows.cend())
            continue;
        IFlickListItem *row = *found;
        if (std::any_of(seenRows.cbegin(), seenRows.cend(), [row](const SeenRow &seen) { return seen.row == row; }))
            continue;
        const QRectF span = row->sceneBoundingRect().united(row->mapRectToScene(row->childrenBoundingRect()));
        seenRows.append({row, mapFromScene(row->scenePos()).y(), span.top() - offset, span.bottom() - offset});
    }
}

bool FlickList::movedSinceLastTap(const QPoint &point) const
{
    if (!tapped || !programMoved || clock() - movedTick >= ReaimTime)
        return false;
    const SeenRow *then = nullptr;
    for (const SeenRow &seen : seenRows) {
        if (point.y() >= seen.from && point.y() < seen.to) {
            then = &seen;
            break;
        }
    }
    IFlickListItem *before = then ? then->row.data() : nullptr;
    IFlickListItem *now = rowAt(point);
    // Another row (or a row where there was none) has come here, or this row moved.
    if (before != now)
        return true;
    return now && mapFromScene(now->scenePos()).y() != then->top;
}

void FlickList::noteMove()
{
    programMoved = true;
    movedTick = clock();
}

bool FlickList::landsWherePressed(const QPoint &point) const
{
    if (shifted)
        return false;
    if (!pressedOnRow)
        return !rowAt(point);
    IFlickListItem *row = pressedRow.data();
    return row && row->flickList == this && mapFromScene(row->scenePos()).y() == pressedRowTop &&
        rowAt(point) == row;
}

void FlickList::deliverTap(QMouseEvent *event)
{
    // The scene sees the tap as a press, so the item under the finger (a child panel of
    // the selected row, for one) acts on it. Built here rather than by the view, which
    // also replays the last mouse event when the list scrolls: a scroll set off by this
    // very press (the focus leaving an editor) would then make the scene look again for
    // the items under the finger, and the press would go to the item the scroll brought
    // there. The view is left out of the scene's events while the press is handled.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    const QPointF scenePos = mapToScene(event->pos());
    press.setWidget(viewport());
    press.setButtonDownScenePos(event->button(), scenePos);
    press.setButtonDownScreenPos(event->button(), event->globalPos());
    press.setScenePos(scenePos);
    press.setScreenPos(event->globalPos());
    press.setLastScenePos(scenePos);
    press.setLastScreenPos(event->globalPos());
    press.setButtons(event->buttons() | event->button());
    press.setButton(event->button());
    press.setModifiers(event->modifiers());
    press.setSource(event->source());
    press.setFlags(event->flags());
    press.setAccepted(false);

    const QPointer<FlickList> self(this);
    const bool interactive = isInteractive();
    setInteractive(false);
    QCoreApplication::sendEvent(&listScene, &press);
    if (!self)
        return;
    setInteractive(interactive);
    // The release never reaches the scene, so any grab that press made is let go at once;
    // otherwise the next tap would go to this item wherever it lands.
    if (QGraphicsItem *grabber = listScene.mouseGrabberItem())
        grabber->ungrabMouse();
}

void FlickList::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // Counted from the press on, which clears it.
    if (dy != 0) {
        shifted = true;
        noteMove();
    }
}

IFlickListItem *FlickList::rowOf(QGraphicsItem *item) const
{
    for (IFlickListItem *row : rows) {
        if (static_cast<QGraphicsItem *>(row) == item)
            return row;
    }
    return nullptr;
}

float FlickList::contentBottom() const
{
    IFlickListItem *last = rows.last();
    return last->y() + last->height();
}

void FlickList::updateSceneRect()
{
    qreal h;
    if (rows.isEmpty() || contentBottom() < height())
        h = height() + bottomDistance + 2 * elasticThreshold;
    else
        h = contentBottom() + bottomDistance + elasticThreshold;
    setSceneRect(0, 0, width(), h);
}

void FlickList::keepWithinContent()
{
    // A finger on the list decides the position itself.
    if (pressed || rows.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = static_cast<int>(elasticThreshold);
    const int end = std::max(top, static_cast<int>(std::ceil(contentBottom())) - viewport()->height());
    if (bar->value() > end)
        bar->setValue(end);
}

void FlickList::startMotion()
{
    timerId = startTimer(MotionInterval);
}
