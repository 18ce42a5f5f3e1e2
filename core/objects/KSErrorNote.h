#pragma once

#include "kestrocore_export.h"

#include <QGraphicsObject>

class QGraphicsScene;
class QGraphicsTextItem;

// A red note in front of every object of the engine's scene, inside the part the view
// shows, telling a person that a file could not be read: the file (relative to the
// application directory), the line, the column and the reader's words. One file has one
// note at a time; a new note goes below those that stand. A tap takes a note away, and a
// note tied to the objects read from its file goes with the last of them.
class KESTROCORE_EXPORT KSErrorNote : public QGraphicsObject
{
public:
    enum { Type = UserType + 11 };

    // The note of `file` in `scene`: the one that stands, with these words now, or a new one.
    static KSErrorNote *show(QGraphicsScene *scene, const QString &file, int line, int column,
                             const QString &message);
    // Takes the note of `file` away, when one stands.
    static void dismiss(QGraphicsScene *scene, const QString &file);
    // The words of a note: "file, line L, column C: message".
    static QString describe(const QString &file, int line, int column, const QString &message);

    // The note goes once `object`, and every other object it is tied to, is gone.
    void tieTo(QObject *object);
    const QString &file() const { return fileName; }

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
    QGraphicsTextItem *text = nullptr;    // the words; a child of the note
    QRectF area;                          // the red background, around the words
    int ties = 0;                         // objects tied to the note and still there
};
