#pragma once

#include <QGraphicsTextItem>

class FlickList;
class IFlickListItem;
class PanelText;

// The in-place editor of a text row. It fills the row's value field, which clips it: a
// text that fits starts at the field's left, and while the editor has the focus it is
// right-aligned there; a longer text shows its start, and while focused the part around
// the cursor. While it has the focus its row is scrolled to the top of the list and the
// input panel is up; when it loses the focus that is undone, and the row takes the text
// (PanelText::edited).
class KSQGraphicsTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    KSQGraphicsTextItem(PanelText *owner, QGraphicsItem *parent);

    PanelText *owner;               // the row it edits
    IFlickListItem *host = nullptr; // the list row the panel stands in, found on first focus
    int savedScroll = 0;            // the list's position before the focus came

    // Lays the text out in the field, as it stands now (focused or not, the cursor).
    void place();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The list of the host row; null when the panel stands in no list row.
    FlickList *hostList();
};
