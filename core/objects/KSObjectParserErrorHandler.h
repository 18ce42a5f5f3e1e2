#pragma once

#include <QXmlDefaultHandler>

class RenderEngine;

// Draws every reading error of an object file into the engine's scene as text at the
// scene's origin and lets the reader go on.
class KSObjectParserErrorHandler : public QXmlDefaultHandler
{
public:
    explicit KSObjectParserErrorHandler(RenderEngine *engine);

    bool warning(const QXmlParseException &exception) override;
    bool error(const QXmlParseException &exception) override;
    bool fatalError(const QXmlParseException &exception) override;
    QString errorString() const override;

private:
    bool draw(const QXmlParseException &exception);

    RenderEngine *engine;
};
