#pragma once

#include <QColor>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>
#include <QPointer>

#include <functional>

#include "IFlickListItem.h"
#include "kestroservices_export.h"

class FlickListStyle;

// The kinetic list view of every configuration screen and picker. It stacks its rows
// from top to bottom in a scene of its own, scrolls them with the finger, keeps them
// moving after a flick with a speed that decays, lets a drag overshoot either end by an
// elastic margin and snaps back, keeps one selected row, and reports presses and taps.
//
// The list owns its rows and its scene; it does not own its style. The position is the
// value of the (hidden) vertical scroll bar.
class KESTROSERVICES_EXPORT FlickList : public QGraphicsView
{
    Q_OBJECT

public:
    // Milliseconds, wrapping at 32 bits; the platform's tick count unless replaced.
    using Clock = std::function<quint32()>;

    explicit FlickList(QWidget *parent = nullptr);
    ~FlickList() override;

    // Adds a row and takes it over. index -1 (or the row count + 1) appends; 0 to the
    // row count inserts there. Any other index adds nothing and the row stays the caller's.
    void addItem(IFlickListItem *item, int index = -1);
    // Between these two, additions and height changes do no scene, scroll or repaint work.
    void beginInitialize();
    void endInitialize();
    // Moves the rows after `item` to follow its new height.
    void itemHeightChanged(IFlickListItem *item);
    // Puts the row's top at the top of the list.
    void scrollTo(IFlickListItem *item);
    void scrollTo(int index);
    // Takes a row out; it is not deleted and belongs to the caller again. A row that is
    // not in this list is left alone.
    void removeItem(IFlickListItem *item);
    void removeItem(int index);
    // Deletes every row; emits nothing.
    void clear();
    int count() const;
    // The row at `index`; null unless 0 <= index < count().
    IFlickListItem *item(int index) const;
    IFlickListItem *selected() const;
    void select(IFlickListItem *item);
    // Rows added from now on are styled by `style`, which must outlive the list.
    void setStyle(FlickListStyle *style);
    void setBackColor(const QColor &color);
    void setElasticThreshold(float threshold);
    float getElasticThreshold() const;
    void setBottomDistance(float distance);
    float getBottomDistance() const;
    // Ends a fling or an elastic return.
    void stop();
    // A fling or an elastic return is running.
    bool isMoving() const;
    void setClock(Clock clock);

signals:
    // A press landed on `item` (oldSelected is the previous selection, possibly the same
    // row), select() was called, or the selected row was removed (item null).
    void selected(IFlickListItem *item, IFlickListItem *oldSelected);
    // A tap on the row that was already selected. A release acts only on the row it
    // pressed: when the list moved under the finger meanwhile (dragged, or scrolled or
    // rearranged by the program), the release is no tap, and the selection goes back to
    // the row selected before the press (selected is emitted for it, or with a null item).
    // Nor does a tap act that lands, less than half a second after the program moved the
    // rows, on a place the move changed since the tap before (a row scrolled up as the tap
    // before opened it, rows pushed down): it was aimed at what stood there before. It only
    // selects the row, as a first tap does, and leaves the rows remembered as they were, so
    // that a tap repeated at once is held back too. A tap on rows that have stood still
    // for half a second acts.
    void clicked(IFlickListItem *item);

protected:
    void invalidate();
    // One 50 ms step of a fling or an elastic return.
    void advanceMotion();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void press(QMouseEvent *event);
    // The release of a tap: whether it still lands where its press did.
    bool landsWherePressed(const QPoint &point) const;
    // Hands the tap to the scene as a press, to the items under the finger as they stand.
    void deliverTap(QMouseEvent *event);
    // A release that is no tap: the selection the press made is taken back.
    void restoreSelection();
    // Records the rows in view where they stand now: at each tap, and as the person's
    // finger or fling moves the list.
    void rememberRows();
    // Whether the program moved what is under `point` since the last tap, less than half
    // a second ago.
    bool movedSinceLastTap(const QPoint &point) const;
    // Notes that rows moved or the list scrolled, now.
    void noteMove();
    IFlickListItem *rowAt(const QPoint &point) const;
    void takeItem(IFlickListItem *item, bool scroll);
    IFlickListItem *rowOf(QGraphicsItem *item) const;
    float contentBottom() const;
    void updateSceneRect();
    // After a row shrank or went: scrolls back so that no empty space shows under the last
    // row while rows stand scrolled out above the top.
    void keepWithinContent();
    void startMotion();

    QList<IFlickListItem *> rows;       // the rows in display order; owned
    bool initializing = false;          // between beginInitialize and endInitialize
    IFlickListItem *selection = nullptr; // the selected row
    QGraphicsScene listScene;           // the scene; rows are its top-level items
    float pressY = 0;                   // y of the last press, view coordinates
    int pressScrollValue = 0;           // scroll value at the last press
    bool pressedOnSelection = false;    // the last press landed on the row already selected
    quint32 pressTick = 0;              // clock at the last press (ms)
    int timerId = 0;                    // the running 50 ms motion timer, 0 when none
    int speed = 0;                      // fling speed, pixels per tick
    int maxSpeed = 70;                  // fling speed limit (doubled on VGA screens)
    int deceleration = 2;               // pixels per tick taken off the speed
    bool direction = true;              // true: the scroll value grows
    bool pressed = false;               // a press is in progress
    bool shifted = false;               // the list scrolled since the last press
    bool pressedOnRow = false;          // the last press landed on a row (or inside one)
    QPointer<IFlickListItem> pressedRow; // that row, while it lives
    qreal pressedRowTop = 0;            // its top in view coordinates at the press
    bool pressOnMovedPlace = false;     // the last press landed where the program moved rows
    struct SeenRow {                    // a row in view, in view coordinates:
        QPointer<IFlickListItem> row;
        int top;                        // its top
        qreal from;                     // the span it and its children cover
        qreal to;
    };
    QList<SeenRow> seenRows;            // the rows in view at the last tap (or person's move), topmost first
    bool tapped = false;                // a tap happened since the list was made
    bool programMoved = false;          // rows moved (or scrolled) since the list was made
    quint32 movedTick = 0;              // clock at the last move of rows or scroll (ms)
    bool pressSelected = false;         // the last press made a row the selection
    QPointer<IFlickListItem> selectionBeforePress; // the selection it replaced, while it lives
    float elasticThreshold = 50.0f;     // elastic margin above the first row and below the end
    float bottomDistance = 0.0f;        // extra space under the last row
    bool returning = false;             // the timer brings an overshoot back
    FlickListStyle *listStyle = nullptr; // styles rows as they are added; not owned
    Clock clock;                        // the millisecond clock flings are measured by
};
