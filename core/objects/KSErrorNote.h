#pragma once

#include "kestrocore_export.h"

#include <QGraphicsObject>
#include <QMargins>

class QGraphicsScene;
class QGraphicsTextItem;

// A red note telling a person that a file could not be read: the file (relative to the
// application directory), the line, the column and the reader's words. It stands at the
// top of the part the view shows, in front of the objects of the group the file's objects
// were loaded into (so it goes where that group goes: a window slides away with its
// note, and what stands in front of the window, the widgets bar, stays in front of the
// note), or in front of every object when they were loaded at top level. It stands beside
// the edges of the view the application keeps clear (the widgets bar's), as widgets do.
// One file has one note at a time in a group; a new note goes below those that stand. A
// tap takes a note away, and a note tied to the objects read from its file goes with the
// last of them.
class KESTROCORE_EXPORT KSErrorNote : public QGraphicsObject
{
public:
    enum { Type = UserType + 11 };

    // The note of `file` in `scene`: the one that stands, with these words now, or a new one.
    // `within` is the item of the group the file's objects are loaded into, if any.
    static KSErrorNote *show(QGraphicsScene *scene, const QString &file, int line, int column,
                             const QString &message, QGraphicsItem *within = nullptr);
    // Takes the notes of `file` away, wherever they stand.
    static void dismiss(QGraphicsScene *scene, const QString &file);
    // The bands at the view's edges, in pixels, that notes keep clear of (a bar stands
    // there), told again whenever they or the view's size change: the notes that stand are
    // placed anew beside them, as wide as the view leaves room, and later ones come there.
    static void keepClear(QGraphicsScene *scene, const QMargins &margins);
    // The words of a note: "file, line L, column C: message".
    static QString describe(const QString &file, int line, int column, const QString &message);

    // The note goes once `object`, and every other object it is tied to, is gone.
    void tieTo(QObject *object);
    const QString &file() const { return fileName; }
    // Taken away (by a tap, or with its objects) and about to be deleted.
    bool isLeaving() const { return leaving; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    explicit KSErrorNote(const QString &file);
    void setWords(const QString &words, qreal width);
    void go();

    QString fileName;                     // as the note names it
    bool leaving = false;                 // taken away; deleted by the event loop
    QGraphicsTextItem *text = nullptr;    // the words; a child of the note
    QRectF area;                          // the red background, around the words
    int ties = 0;                         // objects tied to the note and still there
};
