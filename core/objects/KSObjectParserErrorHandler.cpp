/*
 * Turns reading errors of one object file into an error note in the engine's scene. Warnings,
 * errors and fatal errors all go through draw, which returns true so the reader keeps going.
 * Without an engine nothing is shown. The note is placed with the parent's item while the parent
 * still exists, and tieTo later hands it on to the object the reading made.
 */
#include "KSObjectParserErrorHandler.h"

#include "KSErrorNote.h"
#include "KSObject.h"
#include "RenderEngine.h"

KSObjectParserErrorHandler::KSObjectParserErrorHandler(RenderEngine *e, const QString &file, KSObject *parent)
    : engine(e), fileName(RenderEngine::nameInAppPath(file)), parent(parent)
{
}

bool KSObjectParserErrorHandler::draw(const QXmlParseException &exception)
{
    if (engine) {
        engine->checkWaitingDefinitions();
        note = KSErrorNote::show(&engine->scene, fileName, exception.lineNumber(), exception.columnNumber(),
                                 exception.message(), parent ? parent->GetItem() : nullptr);
    }
    return true;
}

void KSObjectParserErrorHandler::tieTo(QObject *object)
{
    if (note)
        note->tieTo(object);
}

bool KSObjectParserErrorHandler::warning(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::error(const QXmlParseException &exception) { return draw(exception); }
bool KSObjectParserErrorHandler::fatalError(const QXmlParseException &exception) { return draw(exception); }

QString KSObjectParserErrorHandler::errorString() const
{
    return QString();
}
