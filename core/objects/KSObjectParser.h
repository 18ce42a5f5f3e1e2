#pragma once

#include "OutsideXmlAttributes.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QXmlDefaultHandler>

class KSObject;
class RenderEngine;

// Reads one object file (or one part of it) into widget objects: Root becomes a group,
// object elements become objects of their kind, Script elements run or define functions
// on the enclosing object, Section only groups. Reading stops on its account only where
// the objects would take far more memory than their file: past MaxObjects objects, and
// past MaxPathCharacters characters of their paths. The reader hands it each start
// element with its attributes as OutsideXmlAttributes, uncopied.
class KSObjectParser : public QXmlDefaultHandler, public OutsideXmlAttributes::Reader
{
public:
    // An object costs 0.5 to 2.3 KB of heap as its element makes it (a Group 1.0 KB, a
    // LayoutGroup 2.3 KB) from as little as 7 bytes of "<Group/>", and 2.9 KB (a Group) to
    // 4.1 KB (a LayoutGroup) of resident memory once a script of its own has given it its
    // script value: 20 to 80 MB at the bound for one load. A scene of 5,000 leaves of a
    // group, a shape and a text each (15,556 objects) loads within it.
    static constexpr int MaxObjects = 20000; // made by one load
    // A path holds its ancestors' ids: 250 levels of long ids made 390 KB an object from
    // 15 bytes of "<Group Id="a"/>". Paths of one load hold at most this many characters
    // together (8 MB); the paths of a widget's objects are a few dozen characters long.
    static constexpr qint64 MaxPathCharacters = 4 * 1024 * 1024;

    // A whole load.
    KSObjectParser(KSObject *parent, RenderEngine *engine, QString &id, bool raiseOnLoad, void *userData);
    // A partial load of the object at `partPath` (Ids joined by ".").
    KSObjectParser(KSObject *parent, RenderEngine *engine, QString &partPath, QString &id, bool raiseOnLoad,
                   void *userData);

    using QXmlDefaultHandler::startElement;
    bool startElement(const QString &qName, const QString &localName, const OutsideXmlAttributes &atts) override;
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
    qint64 pathCharacters = 0;    // characters of the paths of the objects made so far
    QString refusal;              // why reading stopped on this handler's account
    bool admitted(const KSObject *parent, const OutsideXmlAttributes &atts, const QString &givenId);
};
