#pragma once

// What the list's tests share: rows that record what the list does to them, children of
// rows that count their presses, a list whose clock and motion the test drives, and a
// list in a shown window of its own, made anew for every test, with the taps, drags and
// ticks that drive it.

#include "FlickList.h"
#include "IFlickListItem.h"
#include "SystemMetrics.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// A row of a given height that records what the list does to it.
class TestRow : public IFlickListItem
{
    Q_OBJECT
public:
    explicit TestRow(float h = 30) : rowHeight(h) {}

    float height() override { return rowHeight; }
    void setWidth(float width) override
    {
        prepareGeometryChange();
        rowWidth = width;
    }
    void paintItem(QPainter *, const QStyleOptionGraphicsItem *, QWidget *, bool) override {}
    QRectF boundingRect() const override { return QRectF(0, 0, rowWidth, rowHeight); }

    void resize(float h)
    {
        prepareGeometryChange();
        rowHeight = h;
        if (flickList)
            flickList->itemHeightChanged(this);
    }

    float rowHeight;
    float rowWidth = 0;
};

// A child panel of a row that counts the presses the scene gives it.
class Panel : public QGraphicsRectItem
{
public:
    Panel(QGraphicsItem *parent, const QRectF &rect) : QGraphicsRectItem(rect, parent) {}
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

// A focusable child of a row that, like a settings panel's text editor, scrolls the list
// by `shift` pixels when it loses the focus.
class Editor : public QGraphicsRectItem
{
public:
    Editor(QGraphicsItem *parent, const QRectF &rect, FlickList *list, int shift)
        : QGraphicsRectItem(rect, parent), list(list), shift(shift)
    {
        setFlag(QGraphicsItem::ItemIsFocusable);
    }
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QGraphicsRectItem::focusOutEvent(event);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + shift);
    }

private:
    FlickList *list;
    int shift;
};

// The list with a clock the test sets and a motion the test steps: the real 50 ms timer
// is swallowed, so a tick happens exactly when the test calls tick().
class TestList : public FlickList
{
public:
    explicit TestList(QWidget *parent) : FlickList(parent)
    {
        setClock([this] { return now; });
    }
    void tick() { advanceMotion(); }

    quint32 now = 1000;

protected:
    void timerEvent(QTimerEvent *) override {}
};

// Receives one posted event, to show when posted events are handled.
class PostedEventProbe : public QObject
{
public:
    bool received = false;

protected:
    void customEvent(QEvent *) override { received = true; }
};

// A list of 240 by 300 pixels on a screen of 240 by 320, in a window of its own.
struct FlickListFixture
{
    // Makes the list and shows it; whether it was shown.
    bool showList()
    {
        if (!SystemMetrics::setScreenSize(240, 320))
            return false;
        host = std::make_unique<QWidget>();
        host->resize(240, 300);
        list = new TestList(host.get());
        list->setGeometry(0, 0, 240, 300);
        host->show();
        return QTest::qWaitForWindowExposed(host.get());
    }
    // Deletes the list; whether the screen's size is back.
    bool closeList()
    {
        host.reset();
        list = nullptr;
        return SystemMetrics::setScreenSize(240, 320);
    }

    TestRow *addRows(int n, float h = 30)
    {
        TestRow *first = nullptr;
        for (int i = 0; i < n; ++i) {
            auto *row = new TestRow(h);
            list->addItem(row, -1);
            if (!first)
                first = row;
        }
        return first;
    }
    int viewY(qreal sceneY) const { return list->mapFromScene(QPointF(10, sceneY)).y(); }
    void press(int y, int x = 20) { QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void release(int y, int x = 20) { QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void tap(int y, int x = 20) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    void moveTo(int y, int x = 20)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), list->viewport()->mapToGlobal(QPoint(x, y)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
    // Press, move and release with the finger moving `dy` pixels down, released `ms`
    // milliseconds after the press.
    void drag(int fromY, int dy, quint32 ms)
    {
        press(fromY);
        moveTo(fromY + dy / 2);
        moveTo(fromY + dy);
        list->now += ms;
        release(fromY + dy);
    }
    int value() const { return list->verticalScrollBar()->value(); }
    int maximum() const { return list->verticalScrollBar()->maximum(); }
    // Ticks until the motion ends; the number of ticks.
    int runMotion()
    {
        int ticks = 0;
        while (list->isMoving() && ticks < 1000) {
            list->tick();
            ++ticks;
        }
        return ticks;
    }

    std::unique_ptr<QWidget> host;
    TestList *list = nullptr;
};
