#include "KSObjectParserErrorHandler.h"

#include "RenderEngine.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPen>

// Item data key that marks the error notes, so that a new note goes below the others.
static const int ErrorNoteKey = 1;
static const qreal ErrorNoteZ = 1e9; // in front of every object
static const int Margin = 4;

KSObjectParserErrorHandler::KSObjectParserErrorHandler(RenderEngine *e, const QString &file)
    : engine(e), fileName(RenderEngine::nameInAppPath(file))
{
}

bool KSObjectParserErrorHandler::draw(const QXmlParseException &exception)
{
    if (!engine)
        return true;
    // The part of the scene a person sees; the scene's rectangle before a view shows it.
    QRectF visible = engine->scene.sceneRect();
    if (QGraphicsView *view = engine->view())
        visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    qreal top = visible.top() + Margin;
    for (QGraphicsItem *item : engine->scene.items()) {
        if (item->data(ErrorNoteKey).toBool())
            top = qMax(top, item->sceneBoundingRect().bottom() + Margin);
    }

    auto *note = new QGraphicsRectItem;
    note->setData(ErrorNoteKey, true);
    note->setZValue(ErrorNoteZ);
    note->setPen(Qt::NoPen);
    note->setBrush(QColor(0x8b, 0x10, 0x10, 0xe6));
    auto *text = new QGraphicsTextItem(note);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    text->setDefaultTextColor(Qt::white);
    text->setTextWidth(qMax<qreal>(40, visible.width() - 2 * Margin));
    text->setPlainText(QStringLiteral("%1, line %2, column %3: %4")
                           .arg(fileName)
                           .arg(exception.lineNumber())
                           .arg(exception.columnNumber())
                           .arg(exception.message()));
    note->setRect(QRectF(QPointF(0, 0), text->boundingRect().size()));
    note->setPos(visible.left() + Margin, top);
    engine->scene.addItem(note);
    return true;
}

bool KSObjectParserErrorHandler::warning(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::error(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::fatalError(const QXmlParseException &exception) { return draw(exception); }

QString KSObjectParserErrorHandler::errorString() const
{
    return QString();
}
