#include "KSObjectParserErrorHandler.h"

#include "RenderEngine.h"

#include <QGraphicsSimpleTextItem>

KSObjectParserErrorHandler::KSObjectParserErrorHandler(RenderEngine *e) : engine(e) {}

bool KSObjectParserErrorHandler::draw(const QXmlParseException &exception)
{
    if (engine)
        engine->scene.addSimpleText(exception.message())->setPos(0, 0);
    return true;
}

bool KSObjectParserErrorHandler::warning(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::error(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::fatalError(const QXmlParseException &exception) { return draw(exception); }

QString KSObjectParserErrorHandler::errorString() const
{
    return QString();
}
