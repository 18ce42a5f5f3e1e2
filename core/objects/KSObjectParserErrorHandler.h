#pragma once

#include <QPointer>
#include <QString>
#include <QXmlDefaultHandler>

class KSErrorNote;
class KSObject;
class RenderEngine;

// Shows every reading error of an object file as the file's note in the engine's scene
// (KSErrorNote) and lets the reader go on. A file read again while its note stands keeps
// that one note; the note goes with the objects the reading made (tieTo).
class KSObjectParserErrorHandler : public QXmlDefaultHandler
{
public:
    // `parent`: the object the file's objects are loaded into, if any; the note stands
    // with it.
    KSObjectParserErrorHandler(RenderEngine *engine, const QString &fileName, KSObject *parent);

    bool warning(const QXmlParseException &exception) override;
    bool error(const QXmlParseException &exception) override;
    bool fatalError(const QXmlParseException &exception) override;
    QString errorString() const override;

    // Ties the note of this reading, when it showed one, to the object the reading made.
    void tieTo(QObject *object);

private:
    bool draw(const QXmlParseException &exception);

    RenderEngine *engine;
    QString fileName;             // as shown in the note
    QPointer<KSObject> parent;    // what the objects are loaded into
    QPointer<KSErrorNote> note;   // the file's note, once an error was shown
};
