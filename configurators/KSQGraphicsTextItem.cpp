#include "KSQGraphicsTextItem.h"

#include "FlickList.h"
#include "IApplication.h"
#include "PanelText.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QTextCursor>

KSQGraphicsTextItem::KSQGraphicsTextItem(PanelText *owner, QGraphicsItem *parent)
    : QGraphicsTextItem(parent), owner(owner)
{
}

FlickList *KSQGraphicsTextItem::hostList()
{
    if (!host) {
        // Row, panel root, then the list row that holds the panel.
        QGraphicsItem *item = parentItem();
        for (int i = 0; item && i < 2; ++i)
            item = item->parentItem();
        if (!item || !scene())
            return nullptr;
        const QList<QGraphicsView *> views = scene()->views();
        for (QGraphicsView *view : views) {
            auto *list = qobject_cast<FlickList *>(view);
            for (int i = 0; list && i < list->count(); ++i) {
                if (static_cast<QGraphicsItem *>(list->item(i)) == item)
                    host = list->item(i);
            }
        }
    }
    return host ? host->flickList : nullptr;
}

void KSQGraphicsTextItem::alignRight(FlickList *list)
{
    setX(list->width() - QFontMetrics(font()).horizontalAdvance(toPlainText()) - 10);
}

void KSQGraphicsTextItem::focusInEvent(QFocusEvent *event)
{
    if (FlickList *list = hostList()) {
        savedX = static_cast<int>(x());
        alignRight(list);
        savedScroll = list->verticalScrollBar()->value();
        list->verticalScrollBar()->setValue(static_cast<int>(owner->scenePos().y()));
    }
    QGraphicsTextItem::focusInEvent(event);
    if (IApplication *app = IApplication::instance())
        app->showHideSIP(true);
}

void KSQGraphicsTextItem::keyReleaseEvent(QKeyEvent *event)
{
    QGraphicsTextItem::keyReleaseEvent(event);
    if (FlickList *list = hostList())
        alignRight(list);
}

void KSQGraphicsTextItem::focusOutEvent(QFocusEvent *event)
{
    FlickList *list = hostList();
    if (list)
        setX(savedX);
    QGraphicsTextItem::focusOutEvent(event);
    if (list)
        list->verticalScrollBar()->setValue(savedScroll);
    owner->edited();
    if (IApplication *app = IApplication::instance())
        app->showHideSIP(false);
}

void KSQGraphicsTextItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (boundingRect().contains(event->pos())) {
        QGraphicsTextItem::mousePressEvent(event);
        return;
    }
    clearFocus();
    ungrabMouse();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    event->ignore();
}
