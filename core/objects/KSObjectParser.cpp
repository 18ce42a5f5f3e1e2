#include "KSObjectParser.h"

#include "KSObject.h"
#include "KSObjectFactory.h"
#include "KSObject_p.h"
#include "RenderEngine.h"

#include <QDir>
static const QString RootElement = QStringLiteral("Root");
static const QString SectionElement = QStringLiteral("Section");
static const QString ScriptElement = QStringLiteral("Script");

KSObjectParser::KSObjectParser(KSObject *parent, RenderEngine *e, QString &id, bool raise, void *data)
    : loadParent(parent), active(true), loadId(id), partIndex(-1), partDepth(0), engine(e), raiseOnLoad(raise),
      userData(data)
{
}

KSObjectParser::KSObjectParser(KSObject *parent, RenderEngine *e, QString &path, QString &id, bool raise, void *data)
    : loadParent(parent), active(false), loadId(id), partIndex(0), partDepth(0), engine(e), raiseOnLoad(raise),
      userData(data)
{
    partPath = path.contains(QLatin1Char('.')) ? path.split(QLatin1Char('.'), Qt::KeepEmptyParts)
                                               : QStringList(path);
}

// A script file is always named relative to the application directory; one whose name
// leads out of it is refused like a missing file.
bool KSObjectParser::scriptFileAllowed(const QString &name) const
{
    const QString base = QDir::cleanPath(RenderEngine::getAppPath());
    const QString full = QDir::cleanPath(RenderEngine::getAppPath() + name);
    if (full == base || !full.startsWith(base + QLatin1Char('/'))) {
        qCWarning(lcObjects) << "script file outside the application directory refused:" << name;
        return false;
    }
    return true;
}

bool KSObjectParser::startElement(const QString &qName, const QString &, const OutsideXmlAttributes &atts)
{
    if (done || qName == SectionElement)
        return true;
    if (skipDepth > 0) {
        ++skipDepth;
        return true;
    }
    ++depth;

    // A script of the file removed an object that is still open (its own, or the root):
    // nothing more is made or run under it, as it would stay registered under a parent
    // that is about to be deleted.
    if (openObjectRemoved()) {
        --depth;
        skipDepth = 1;
        return true;
    }

    if (!stack.isEmpty() && stack.last().object->startElement(qName, atts))
        return true;

    const bool wholeLoad = partIndex < 0;

    // A whole file must start with Root; anything else makes nothing.
    if (wholeLoad && !firstObject && stack.isEmpty() && qName != RootElement) {
        --depth;
        skipDepth = 1;
        return true;
    }

    if (qName == RootElement) {
        // A partial load makes nothing of Root.
        if (!active || !wholeLoad)
            return true;
        // Every Root of a whole load makes a top object under the load's parent with the
        // load's id. Without a parent a second one would be a second top-level object under
        // the id the first already holds: it is refused with its content, as the engine
        // refuses any top-level id in use.
        if (firstObject && !loadParent) {
            qCWarning(lcObjects) << "second top-level Root skipped:" << loadId;
            --depth;
            skipDepth = 1;
            return true;
        }
        if (!admitted(loadParent, atts, loadId))
            return false;
        KSObject *object = KSObjectFactory::Create(QStringLiteral("Group"), engine);
        if (!object) {
            --depth;
            skipDepth = 1;
            return true;
        }
        object->root = object;
        if (!loadParent) {
            object->main = object;
        } else {
            object->parent = loadParent;
            object->main = loadParent->main;
        }
        object->userData = userData;
        if (!KSObject::ItemXMLParse(atts, object, true, loadId, &ids)) {
            delete object;
            --depth;
            skipDepth = 1;
            done = true;
            return true;
        }
        firstObject = object;
        engine->InitalizeScripting(object);
        stack.prepend({object, depth});
        return true;
    }

    if (qName == ScriptElement && active) {
        if (stack.isEmpty()) { // a Script outside every object belongs to nothing
            --depth;
            skipDepth = 1;
            return true;
        }
        scriptFunction.clear();
        scriptText.clear();
        int sourceIndex = -1;
        for (int i = 0; i < atts.count(); ++i) {
            if (atts.localName(i) == QLatin1String("Source"))
                sourceIndex = i;
            else if (atts.localName(i) == QLatin1String("Function"))
                scriptFunction = atts.value(i);
        }
        if (sourceIndex < 0) {
            // The text starts right after the start tag, where the reader stands now.
            inScript = true;
            scriptLine = locator ? locator->lineNumber() : 1;
            return true;
        }
        const QString source = atts.value(sourceIndex);
        if (!scriptFileAllowed(source))
            return true;
        KSObject *top = topObject();
        if (!scriptFunction.isEmpty())
            engine->CreateFunctionFromFile(top, scriptFunction, source);
        else
            engine->ExecuteFromFile(top, source);
        return true;
    }

    bool isPart = false;
    if (!active) {
        for (int i = 0; i < atts.count(); ++i) {
            if (partIndex < partPath.size() && atts.localName(i) == QLatin1String("Id")
                && atts.value(i) == partPath.at(partIndex))
                ++partIndex;
        }
        if (partIndex < partPath.size())
            return true;
        partDepth = depth;
        isPart = true;
    }

    if (!admitted(isPart ? loadParent : topObject(), atts, isPart ? loadId : QString()))
        return false;
    KSObject *object = KSObjectFactory::Create(qName, engine);
    if (!object) {
        // An unknown element is skipped with everything inside it.
        qCWarning(lcObjects) << "unknown element skipped:" << qName;
        --depth;
        skipDepth = 1;
        if (isPart)
            done = true;
        return true;
    }

    if (isPart) {
        object->parent = loadParent;
        object->root = object;
        object->main = loadParent ? loadParent->main : nullptr;
    } else {
        object->root = firstObject ? firstObject : object;
        if (!stack.isEmpty()) {
            object->parent = topObject();
            object->main = topObject()->main;
        }
    }
    const bool first = !firstObject;
    if (first)
        object->userData = userData;

    if (!KSObject::ItemXMLParse(atts, object, false, isPart ? loadId : QString(), &ids)) {
        // A refused id (a top-level id in use): the object goes with its whole subtree.
        delete object;
        --depth;
        skipDepth = 1;
        if (isPart)
            done = true;
        return true;
    }
    if (first)
        firstObject = object;
    active = true;
    engine->InitalizeScripting(object);
    stack.prepend({object, depth});
    return true;
}

// Whether one more object may be made, under `parent` with the given id or else the id its
// attributes give it: false (reading stops) past the bounds on the objects of one load and
// the characters of their paths, which are counted before the object is made.
bool KSObjectParser::admitted(const KSObject *parent, const OutsideXmlAttributes &atts, const QString &givenId)
{
    if (++made > MaxObjects) {
        refusal = QStringLiteral("More than %1 objects in one file.").arg(MaxObjects);
        return false;
    }
    qint64 idLength = givenId.isNull() ? qint64(qstrlen("No Id")) : givenId.size();
    if (givenId.isNull()) {
        for (int i = 0; i < atts.count(); ++i) {
            if (atts.localName(i) == QLatin1String("Id"))
                idLength = atts.value(i).size();
        }
    }
    pathCharacters += (parent ? parent->path.size() + 1 : 0) + idLength;
    if (pathCharacters > MaxPathCharacters) {
        refusal = QStringLiteral("More than %1 characters in the paths of the objects of one file (ids nested too "
                                 "deeply or too long).")
                      .arg(MaxPathCharacters);
        return false;
    }
    return true;
}

bool KSObjectParser::openObjectRemoved() const
{
    for (const StackEntry &entry : stack) {
        if (entry.object->isMarkedForDeletion())
            return true;
    }
    return false;
}

void KSObjectParser::runScriptText()
{
    KSObject *top = topObject();
    if (!top || scriptText.isEmpty() || openObjectRemoved())
        return;
    if (scriptFunction.isEmpty()) {
        engine->Execute(top, scriptText, fileName, scriptLine);
        return;
    }
    engine->CreateFunction(top, scriptFunction, scriptText, fileName, scriptLine);
}

bool KSObjectParser::endElement(const QString &, const QString &, const QString &qName)
{
    if (qName == SectionElement)
        return true;
    if (skipDepth > 0) {
        --skipDepth;
        return true;
    }
    if (done)
        return true;
    if (qName == ScriptElement && (inScript || active)) {
        // The reader may hand a script's text over in pieces: it runs once, here.
        if (inScript)
            runScriptText();
        inScript = false;
        scriptText.clear();
        --depth;
        return true;
    }
    if (!stack.isEmpty() && active) {
        const StackEntry top = stack.first();
        if (depth == top.depth) {
            if (raiseOnLoad)
                engine->CallFunction(top.object, QStringLiteral("onLoad"), QList<QScriptValue>());
            stack.removeFirst();
            if (depth == partDepth) {
                active = false;
                done = true;
            }
        } else {
            top.object->endElement(qName);
        }
    }
    --depth;
    return true;
}

QString KSObjectParser::errorString() const
{
    return refusal.isEmpty() ? QXmlDefaultHandler::errorString() : refusal;
}

void KSObjectParser::setDocumentLocator(QXmlLocator *l)
{
    locator = l;
}

bool KSObjectParser::characters(const QString &ch)
{
    if (inScript)
        scriptText += ch;
    return true;
}
