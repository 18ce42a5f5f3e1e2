#pragma once

#include <QGraphicsTextItem>

class FlickList;
class IFlickListItem;
class PanelText;

// The in-place editor of a text row. While it has the focus it stands right-aligned in
// the list, its row is scrolled to the top of the list and the input panel is up; when it
// loses the focus all that is undone, and the row takes the text (PanelText::edited).
class KSQGraphicsTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    KSQGraphicsTextItem(PanelText *owner, QGraphicsItem *parent);

    PanelText *owner;               // the row it edits
    IFlickListItem *host = nullptr; // the list row the panel stands in, found on first focus
    int savedScroll = 0;            // the list's position before the focus came
    int savedX = 0;                 // the editor's x before the focus came

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The list of the host row; null when the panel stands in no list row.
    FlickList *hostList();
    void alignRight(FlickList *list);
};
