#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QXmlDefaultHandler>

class KSObject;
class RenderEngine;

// Reads one object file (or one part of it) into widget objects: Root becomes a group,
// object elements become objects of their kind, Script elements run or define functions
// on the enclosing object, Section only groups. Reading stops on its account only past
// MaxObjects objects, which no widget needs and which would make a tree far larger than
// its file (some kilobyte an object, from a few bytes of "<Group/>").
class KSObjectParser : public QXmlDefaultHandler
{
public:
    static constexpr int MaxObjects = 10000; // made by one load

    // A whole load.
    KSObjectParser(KSObject *parent, RenderEngine *engine, QString &id, bool raiseOnLoad, void *userData);
    // A partial load of the object at `partPath` (Ids joined by ".").
    KSObjectParser(KSObject *parent, RenderEngine *engine, QString &partPath, QString &id, bool raiseOnLoad,
                   void *userData);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool characters(const QString &ch) override;
    void setDocumentLocator(QXmlLocator *locator) override;
    QString errorString() const override;

    KSObject *firstObject = nullptr; // the load's result
    QString fileName;                // the file read, named in script errors

private:
    struct StackEntry
    {
        KSObject *object;
        int depth;
    };

    KSObject *topObject() const { return stack.isEmpty() ? nullptr : stack.first().object; }
    void runScriptText();
    // Whether a script removed one of the objects whose elements are still open.
    bool openObjectRemoved() const;
    bool scriptFileAllowed(const QString &name) const;

    bool inScript = false;        // inside a Script without Source: text is script
    int depth = 0;                // nesting depth (Section not counted)
    KSObject *loadParent;         // the parent given to the load
    bool active;                  // objects are being made
    QStringList partPath;         // a partial load's Ids, outermost first
    QString loadId;               // the id the load gives its top object
    int partIndex;                // Ids of partPath matched so far (-1 in a whole load)
    int partDepth;                // depth of the part's element (0 in a whole load)
    bool done = false;            // the part has ended
    RenderEngine *engine;
    bool raiseOnLoad;
    QString scriptFunction;       // Function of the current Script
    QString scriptText;           // the current Script's text, run at its end tag
    void *userData;
    QList<StackEntry> stack;      // open object elements, innermost first
    int skipDepth = 0;            // >0 while inside an element that made no object
    QXmlLocator *locator = nullptr; // the reader's position while it parses
    int scriptLine = 1;           // the file's line on which the current Script's text starts
    QSet<QString> ids;            // the ids read so far: objects with one id share its text
    int made = 0;                 // objects asked of the factory so far
};
