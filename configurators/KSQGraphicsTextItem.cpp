#include "KSQGraphicsTextItem.h"

#include "FlickList.h"
#include "IApplication.h"
#include "PanelText.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

KSQGraphicsTextItem::KSQGraphicsTextItem(PanelText *owner, QGraphicsItem *parent)
    : QGraphicsTextItem(parent), owner(owner)
{
}

FlickList *KSQGraphicsTextItem::hostList()
{
    if (!host) {
        // The row's parent is the panel root, whose parent is the list row that holds the
        // panel.
        QGraphicsItem *item = owner->parentItem();
        if (item)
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

void KSQGraphicsTextItem::place()
{
    const qreal room = owner->fieldWidth();
    const qreal margin = document()->documentMargin();
    // The text's own width, with the room the cursor takes after its last character.
    const qreal natural = QFontMetricsF(font()).horizontalAdvance(toPlainText()) + 2 * margin + 2;
    const bool fits = natural <= room;
    const bool focused = hasFocus();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(fits && focused ? Qt::AlignRight : Qt::AlignLeft);
    document()->setDefaultTextOption(option);
    // As wide as the field, so that the editor (and its frame while focused) is the field.
    setTextWidth(fits ? room : -1);
    qreal left = 0;
    if (!fits && focused) {
        // The text stays where it stands, moved only as far as it takes to keep the cursor
        // in the field, and never leaving room at the field's end.
        left = qBound(room - natural, x(), qreal(0));
        const QTextBlock block = document()->findBlock(textCursor().position());
        const QTextLayout *layout = block.layout();
        const int at = textCursor().position() - block.position();
        if (layout && layout->lineCount() > 0) {
            const qreal cursor = layout->lineForTextPosition(at).cursorToX(at) + margin;
            if (left + cursor < margin)
                left = margin - cursor;
            else if (left + cursor > room - margin)
                left = room - margin - cursor;
        }
        left = qBound(room - natural, left, qreal(0));
    }
    setX(left);
}

void KSQGraphicsTextItem::focusInEvent(QFocusEvent *event)
{
    if (FlickList *list = hostList()) {
        savedScroll = list->verticalScrollBar()->value();
        list->verticalScrollBar()->setValue(static_cast<int>(owner->scenePos().y()));
    }
    QGraphicsTextItem::focusInEvent(event);
    place();
    if (IApplication *app = IApplication::instance())
        app->showHideSIP(true);
}

void KSQGraphicsTextItem::keyPressEvent(QKeyEvent *event)
{
    QGraphicsTextItem::keyPressEvent(event);
    place();
}

void KSQGraphicsTextItem::keyReleaseEvent(QKeyEvent *event)
{
    QGraphicsTextItem::keyReleaseEvent(event);
    place();
}

void KSQGraphicsTextItem::focusOutEvent(QFocusEvent *event)
{
    FlickList *list = hostList();
    QGraphicsTextItem::focusOutEvent(event);
    place();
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
        place();
        return;
    }
    clearFocus();
    ungrabMouse();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    event->ignore();
}
