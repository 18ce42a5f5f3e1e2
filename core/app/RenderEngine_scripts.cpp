#include "RenderEngine.h"

#include "CaseInsensitivePath.h"
#include "KSObject.h"
#include "RenderEngine_p.h"
#include "StateFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringBuilder>
#include <QTextStream>
#include <QTranslator>

#include <memory>

// ---------------------------------------------------------------------------------------
// Script calls and script events.

void RenderEngine::Execute(KSObject *object, const QString &code, QString fileName, int lineNumber)
{
    host.execute(values.scriptObjectOf(object), code, fileName, lineNumber);
}

// Script files are named relative to the application directory, whatever they begin with.
bool RenderEngine::readScriptFile(const QString &file, QString &text) const
{
    const QString path = CaseInsensitivePath::resolve(getAppPath() + file);
    // Read once, from the file opened without waiting: only a regular file within the
    // bound, so a FIFO or a device (even one that took the file's place a moment ago)
    // never blocks the engine and a huge file never fills the memory.
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, MaxScriptFile, bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcScript).noquote() << "script file" << path << problem << "- it is not read";
    if (status != StateFile::Read)
        return false;
    QTextStream stream(bytes, QIODevice::ReadOnly | QIODevice::Text);
    text = stream.readAll();
    return true;
}

namespace {

// A translator over bytes it holds itself: QTranslator reads the bytes it loads in place.
class HeldTranslator : public QTranslator
{
public:
    QByteArray bytes; // the translation file
};

} // namespace

// A script file's translations sit beside it, named after the file and the system locale
// ("scripts/clock.js_de_DE.qm", or a shorter name, found as QTranslator finds it). Each
// object loads the translator of a file once; the object removes and deletes it.
void RenderEngine::loadScriptTranslator(KSObject *object, const QString &file)
{
    if (!object || (object->rare().translators && object->rare().translators->contains(file)))
        return;
    const QString script = CaseInsensitivePath::resolve(getAppPath() + file);
    // The names are those QTranslator looks for, most specific first: the script's name,
    // "_" and the locale's name, with ".qm" and without, then the same cut at its last "_"
    // or "." down to the script's name (with ".qm" only: without, it is the script itself,
    // where QTranslator's search ends). Each is read once, within the bound: a FIFO or a
    // device, even one that took a file's place a moment ago, is passed over as a file
    // that is not there, as QTranslator passes over what is no file.
    QString name = script + QLatin1Char('_') + QLocale::system().name();
    QByteArray bytes;
    for (;;) {
        StateFile::Status found = StateFile::read(name + QStringLiteral(".qm"), MaxScriptFile, bytes);
        if (found != StateFile::Read && name.length() > script.length())
            found = StateFile::read(name, MaxScriptFile, bytes);
        if (found == StateFile::Read)
            break;
        if (name.length() <= script.length())
            return;
        const int cut = qMax(name.lastIndexOf(QLatin1Char('_')), name.lastIndexOf(QLatin1Char('.')));
        name.truncate(qMax(cut, script.length()));
    }
    auto translator = std::make_unique<HeldTranslator>();
    translator->bytes = std::move(bytes);
    if (!translator->load(reinterpret_cast<const uchar *>(translator->bytes.constData()), translator->bytes.size(),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    KSObject::Rare &rare = object->rareToSet();
    if (!rare.translators)
        rare.translators = new QHash<QString, QTranslator *>;
    rare.translators->insert(file, translator.release());
}

void RenderEngine::ExecuteFromFile(KSObject *object, const QString &file)
{
    QString text;
    if (!readScriptFile(file, text))
        return;
    loadScriptTranslator(object, file);
    Execute(object, text, file);
}

void RenderEngine::CreateFunction(KSObject *object, QString &name, const QString &body, const QString &fileName,
                                  int lineNumber)
{
    if (!object)
        return;
    // "onDrop(e)" defines this.onDrop with the parameter e. The body ends on a line of its
    // own, so that a comment on its last line cannot swallow the closing brace.
    QString parameters = QStringLiteral("()");
    const int paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0) {
        parameters = name.mid(paren);
        name.truncate(paren);
    }
    const QString code = QStringLiteral("this.") % name % QStringLiteral(" = function") % parameters % QLatin1Char('{')
        % body % QStringLiteral("\n}");
    // The body starts on the wrapper's first line, so its lines keep their numbers.
    // When nothing in the text can close the function before its end, all the code does
    // is store a new function under the name. An object without a script value yet keeps
    // the definition until the value is made, unless its text is known not to parse (see
    // ScriptHost::deferDefinition).
    const bool plainDefinition =
        ScriptValues::isIdentifier(name) && !parameters.contains(QLatin1Char('}')) && !body.contains(QLatin1Char('}'));
    if (plainDefinition && object->scripted && !object->scriptObjectMade
        && host.deferDefinition(object, name, code, fileName, lineNumber))
        return;
    scriptValue(object);
    if (plainDefinition) {
        host.defineFunction(object, name, host.objectProgram(code, fileName, lineNumber));
        return;
    }
    Execute(object, code, fileName, lineNumber);
}

void RenderEngine::checkWaitingDefinitions()
{
    host.checkWaitingDefinitions();
}

void RenderEngine::forgetWaitingDefinitions(KSObject *object)
{
    host.forgetWaitingDefinitions(object);
}

void RenderEngine::CreateFunctionFromFile(KSObject *object, QString &name, const QString &file)
{
    if (!object)
        return;
    QString text;
    if (!readScriptFile(file, text))
        return;
    CreateFunction(object, name, text, file);
}

QScriptValue RenderEngine::CallFunction(QString function, QList<QScriptValue> arguments)
{
    QScriptValue thisObject;
    QScriptValue callee;
    const int dot = function.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // "a.b.f": f of whatever "a.b" names, with that as `this`.
        thisObject = host.evaluateIn(scriptEngine.globalObject(), function.left(dot));
        if (scriptEngine.hasUncaughtException()) {
            scriptEngine.clearExceptions();
            return QScriptValue();
        }
        if (!thisObject.isValid() || wrapsDeletedObject(thisObject))
            return QScriptValue();
        callee = thisObject.property(function.mid(dot + 1));
        if (!callee.isValid())
            return QScriptValue();
    } else {
        callee = scriptEngine.globalObject().property(function);
    }
    const QScriptValue result = host.callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        host.showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(KSObject *object, QString function, QList<QScriptValue> arguments)
{
    if (object && object->markedForDeletion)
        return QScriptValue();
    // An object without a script value has nothing to call unless a handler waits for
    // the value or the name reaches further than the object's own plain names.
    if (object && object->scripted && !object->scriptObjectMade && !function.contains(QLatin1Char('.'))
        && !values.hasWaitingOrPrototypeFunction(object, function))
        return QScriptValue();
    const QScriptValue self = values.scriptObjectOf(object);
    if (!self.isObject())
        return QScriptValue();
    QScriptValue thisObject = self;
    QScriptValue callee;
    const int dot = function.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        thisObject = host.evaluateIn(self, function.left(dot));
        if (scriptEngine.hasUncaughtException()) {
            scriptEngine.clearExceptions();
            return QScriptValue();
        }
        if (!thisObject.isValid())
            return QScriptValue();
        callee = thisObject.property(function.mid(dot + 1));
    } else {
        QScriptValue result;
        if (object && arguments.isEmpty() && object->scriptObjectMade && !object->pendingFunctions.isEmpty()
            && host.runWaitingText(object, function, &result)) {
            if (scriptEngine.hasUncaughtException())
                host.showScriptError(true);
            return result;
        }
        callee = host.plainProperty(object, function);
    }
    if (!callee.isValid())
        return QScriptValue();
    const QScriptValue result = host.callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        host.showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> arguments)
{
    if (!function.isFunction() || !thisObject.isValid() || wrapsDeletedObject(thisObject))
        return QScriptValue();
    const QScriptValue result = host.callIn(thisObject, function, arguments);
    if (scriptEngine.hasUncaughtException())
        host.showScriptError(true);
    return result;
}

QScriptValue RenderEngine::GetVariable(QString expression)
{
    return GetVariable(nullptr, expression);
}

QScriptValue RenderEngine::GetVariable(KSObject *object, QString expression)
{
    // A failing expression gives its exception's value and shows nothing.
    const QScriptValue result = host.evaluateIn(values.scriptObjectOf(object), expression);
    scriptEngine.clearExceptions();
    return result;
}

void RenderEngine::SetVariable(QString name, QScriptValue value)
{
    SetVariable(nullptr, name, value);
}

void RenderEngine::SetVariable(KSObject *object, QString name, QScriptValue value)
{
    QScriptValue target = values.scriptObjectOf(object);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        target = host.evaluateIn(target, name.left(dot));
        const bool failed = scriptEngine.hasUncaughtException();
        scriptEngine.clearExceptions();
        if (failed || !target.isValid())
            return;
        name = name.mid(dot + 1);
    }
    target.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

void RenderEngine::registerEventHandler(QScriptValue ksObject, QScriptValue function, QString evtName)
{
    handlers.registerHandler(ksObject, function, evtName);
}

void RenderEngine::unregisterEventHandler(QScriptValue ksObject, QString evtName)
{
    handlers.unregisterHandler(ksObject, evtName);
}

void RenderEngine::RaiseEvent(QString &eventName, QList<QScriptValue> arguments)
{
    handlers.raise(eventName, arguments);
}
