#pragma once

#include <QString>
#include <QXmlDefaultHandler>

class RenderEngine;

// Draws every reading error of an object file into the engine's scene and lets the reader
// go on. Each error is a note in front of everything, inside the part of the scene the
// view shows, naming the file (relative to the application directory), the line and the
// column with the reader's message; later errors stack below earlier ones.
class KSObjectParserErrorHandler : public QXmlDefaultHandler
{
public:
    KSObjectParserErrorHandler(RenderEngine *engine, const QString &fileName);

    bool warning(const QXmlParseException &exception) override;
    bool error(const QXmlParseException &exception) override;
    bool fatalError(const QXmlParseException &exception) override;
    QString errorString() const override;

private:
    bool draw(const QXmlParseException &exception);

    RenderEngine *engine;
    QString fileName; // as shown in the note
};
