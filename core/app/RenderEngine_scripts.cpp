#include "RenderEngine.h"

#include "CaseInsensitivePath.h"
#include "EventHandlerRecord.h"
#include "KSObject.h"
#include "MessageBoxes.h"
#include "RenderEngine_p.h"
#include "StateFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScriptContext>
#include <QStringBuilder>
#include <QTextStream>
#include <QTranslator>
#include <QVector>

#include <memory>

// ---------------------------------------------------------------------------------------
// Script calls and script events.

QScriptValue RenderEngine::evaluateIn(const QScriptValue &thisObject, const QString &code, const QString &fileName,
                                      int lineNumber)
{
    checkWaitingDefinitions();
    // A failure that an earlier run left behind must not be taken for this run's.
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    if (thisObject.isObject())
        context->setThisObject(thisObject);
    ++scriptRuns;
    const QScriptValue result = scriptEngine.evaluate(code, fileName, lineNumber);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

QScriptValue RenderEngine::evaluateIn(const QScriptValue &thisObject, const QScriptProgram &program)
{
    checkWaitingDefinitions();
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    if (thisObject.isObject())
        context->setThisObject(thisObject);
    ++scriptRuns;
    const QScriptValue result = scriptEngine.evaluate(program);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

// Widgets repeat themselves: a file loaded again, a list of equal items, a handler written
// once per element. Compiling is most of what running such a short text costs, so its
// program is kept under the text together with the file and line it comes from, which
// the program carries for its errors. The cache is dropped whole once it holds many
// texts or much text, as a widget that generates its scripts would otherwise grow it
// without end.
QScriptProgram RenderEngine::objectProgram(const QString &code, const QString &fileName, int lineNumber)
{
    return cachedProgram(code, fileName, lineNumber).program;
}

RenderEngine::CachedProgram &RenderEngine::cachedProgram(const QString &code, const QString &fileName, int lineNumber)
{
    const ProgramKey key{code, fileName, lineNumber};
    const auto found = objectPrograms.find(key);
    if (found != objectPrograms.end())
        return found.value();
    constexpr int maxPrograms = 1024;
    constexpr int maxCharacters = 4 * 1024 * 1024;
    const int characters = code.size() + fileName.size();
    if (objectPrograms.size() >= maxPrograms || objectProgramsSize + characters > maxCharacters) {
        objectPrograms.clear();
        syntaxOfText.clear();
        objectProgramsSize = 0;
    }
    objectProgramsSize += characters;
    CachedProgram &entry = objectPrograms[key];
    entry.program = QScriptProgram(code, fileName, lineNumber);
    return entry;
}

// Whether a definition's text parses: the same text at several places of a file (a handler
// written on every element) is looked at once, and each place then reports its own error.
bool RenderEngine::textParses(const QString &code)
{
    const auto found = syntaxOfText.constFind(code);
    if (found != syntaxOfText.cend())
        return found.value();
    const bool parses = QScriptEngine::checkSyntax(code).state() == QScriptSyntaxCheckResult::Valid;
    syntaxOfText.insert(code, parses);
    return parses;
}

QScriptValue RenderEngine::callIn(const QScriptValue &thisObject, QScriptValue function,
                                  const QList<QScriptValue> &arguments)
{
    checkWaitingDefinitions();
    scriptEngine.clearExceptions();
    scriptEngine.pushContext();
    ++scriptRuns;
    const QScriptValue result = function.call(thisObject, arguments);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

// Where a script failed, as "file, line n" (the file relative to the application
// directory): the file of the innermost call of the back-trace, whose entries read
// "function(arguments)@file:line", and the line the engine reports for the exception.
// Code that came from no file (a timer's text, an expression) has no place to name.
static QString scriptErrorPlace(const QScriptValue &exception, const QStringList &backtrace, int line)
{
    QString file = exception.property(QStringLiteral("fileName")).toString();
    if (file.isEmpty() && !backtrace.isEmpty()) {
        const QString frame = backtrace.first();
        const int at = frame.lastIndexOf(QLatin1Char('@'));
        const int colon = frame.lastIndexOf(QLatin1Char(':'));
        if (at >= 0 && colon > at)
            file = frame.mid(at + 1, colon - at - 1);
    }
    if (file.isEmpty())
        return QString();
    const QString name = RenderEngine::nameInAppPath(file);
    return line > 0 ? name + QStringLiteral(", line %1").arg(line) : name;
}

void RenderEngine::showScriptError(bool maximized)
{
    const QScriptValue exception = scriptEngine.uncaughtException();
    const QStringList backtrace = scriptEngine.uncaughtExceptionBacktrace();
    const QString place = scriptErrorPlace(exception, backtrace, scriptEngine.uncaughtExceptionLineNumber());
    const QString text = (place.isEmpty() ? QString() : place + QStringLiteral(": ")) + exception.toString()
        + QLatin1Char('\n') + backtrace.join(QLatin1Char('\n'));
    scriptEngine.clearExceptions();
    // The box runs an event loop of its own, in which timers go on firing: a failing
    // interval would stack one box on another. While a box is open, further errors only
    // go to the log.
    if (scriptErrorShowing) {
        qCWarning(lcScript).noquote() << "Script Error:" << text;
        return;
    }
    scriptErrorShowing = true;
    const QPointer<RenderEngine> alive(this);
    MessageBoxes::show("Script Error", text.toStdString(), MessageBoxes::Critical, maximized);
    ++scriptRuns; // the box's event loop may have run scripts
    if (alive)
        scriptErrorShowing = false;
}

// `this` of the scripts of an object: its script object, or the global object for none.
QScriptValue RenderEngine::scriptObjectOf(KSObject *object)
{
    return object ? scriptValue(object) : scriptEngine.globalObject();
}

void RenderEngine::Execute(KSObject *object, const QString &code, QString fileName, int lineNumber)
{
    evaluateIn(scriptObjectOf(object), objectProgram(code, fileName, lineNumber));
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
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
    // the definition until the value is made, unless its text is known not to parse: then
    // it runs now, so that its error shows at the load as always. Whether a text that was
    // not looked at yet parses is known before anything else is shown or run, see
    // checkWaitingDefinitions().
    const bool plainDefinition =
        isIdentifier(name) && !parameters.contains(QLatin1Char('}')) && !body.contains(QLatin1Char('}'));
    if (plainDefinition && object->scripted && !object->scriptObjectMade && isPlainName(object, name)
        && !prototypeHasAccessor(name)) {
        const auto verdict = syntaxOfText.constFind(code);
        if (verdict == syntaxOfText.cend() || verdict.value()) {
            CachedProgram &cached = cachedProgram(code, fileName, lineNumber);
            // Objects that wait for this definition alone share one list.
            if (cached.alone.isEmpty())
                cached.alone.append(qMakePair(*functionNames.insert(name), cached.program));
            if (object->pendingFunctions.isEmpty())
                object->pendingFunctions = cached.alone;
            else
                object->pendingFunctions.append(cached.alone.first());
            if (verdict == syntaxOfText.cend())
                uncheckedDefinitions.append(qMakePair(object, cached.program));
            return;
        }
    }
    scriptValue(object);
    if (plainDefinition) {
        defineFunction(object, name, objectProgram(code, fileName, lineNumber));
        return;
    }
    Execute(object, code, fileName, lineNumber);
}

// Definitions that wait for their object's script value are looked at for whether their
// text parses no later than before the next script runs, the next box is shown, the next
// note of a file is drawn or the load ends, each in the order of the file: a text that
// does not parse is then run as at its place in the file, showing its error, and what the
// person sees is what they would have seen had it run there. The definitions of an object
// whose script value is being made are compiled with it, which tells as much: when they
// are the last that wait, `made` leaves them to that, unless a text before them does not
// parse (the error of that one comes first). Their object's value is made right after.
void RenderEngine::checkWaitingDefinitions(KSObject *made)
{
    if (uncheckedDefinitions.isEmpty() || checkingDefinitions)
        return;
    checkingDefinitions = true;
    QVector<QPair<KSObject *, QScriptProgram>> waiting;
    waiting.swap(uncheckedDefinitions);
    int end = waiting.size();
    if (made) {
        while (end > 0 && waiting.at(end - 1).first == made)
            --end;
        for (int i = 0; i < end; ++i) {
            if (waiting.at(i).first == made) {
                end = waiting.size();
                break;
            }
        }
    }
    QVector<int> failed;
    const auto check = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (waiting.at(i).first && !textParses(waiting.at(i).second.sourceCode()))
                failed.append(i);
        }
    };
    check(0, end);
    if (!failed.isEmpty())
        check(end, waiting.size());
    // Every definition that does not parse leaves its object's waiting list before any of
    // them runs: an object's script value made meanwhile compiles only sound ones.
    for (const int i : qAsConst(failed)) {
        KSObject *object = waiting.at(i).first;
        if (!object)
            continue;
        QVector<QPair<QString, QScriptProgram>> &pending = object->pendingFunctions;
        for (int p = 0; p < pending.size(); ++p) {
            if (pending.at(p).second == waiting.at(i).second) {
                pending.remove(p);
                break;
            }
        }
    }
    // An object the box's event loop deleted meanwhile takes its entries out of `waiting`.
    waitingChecked = &waiting;
    for (int f = 0; f < failed.size(); ++f) {
        KSObject *object = waiting.at(failed.at(f)).first;
        if (!object || object->markedForDeletion)
            continue;
        const QScriptProgram program = waiting.at(failed.at(f)).second;
        scriptValue(object);
        Execute(object, program.sourceCode(), program.fileName(), program.firstLineNumber());
    }
    waitingChecked = nullptr;
    checkingDefinitions = false;
}

void RenderEngine::forgetWaitingDefinitions(KSObject *object)
{
    for (auto *list : {&uncheckedDefinitions, waitingChecked}) {
        if (!list)
            continue;
        for (auto &entry : *list) {
            if (entry.first == object)
                entry.first = nullptr;
        }
    }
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
        thisObject = evaluateIn(scriptEngine.globalObject(), function.left(dot));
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
    const QScriptValue result = callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(KSObject *object, QString function, QList<QScriptValue> arguments)
{
    if (object && object->markedForDeletion)
        return QScriptValue();
    // An object without a script value has nothing to call unless a handler waits for
    // the value or the name reaches further than the object's own plain names.
    if (object && object->scripted && !object->scriptObjectMade && !function.contains(QLatin1Char('.'))
        && !hasWaitingOrPrototypeFunction(object, function))
        return QScriptValue();
    const QScriptValue self = scriptObjectOf(object);
    if (!self.isObject())
        return QScriptValue();
    QScriptValue thisObject = self;
    QScriptValue callee;
    const int dot = function.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        thisObject = evaluateIn(self, function.left(dot));
        if (scriptEngine.hasUncaughtException()) {
            scriptEngine.clearExceptions();
            return QScriptValue();
        }
        if (!thisObject.isValid())
            return QScriptValue();
        callee = thisObject.property(function.mid(dot + 1));
    } else {
        callee = plainProperty(object, function);
    }
    if (!callee.isValid())
        return QScriptValue();
    const QScriptValue result = callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> arguments)
{
    if (!function.isFunction() || !thisObject.isValid() || wrapsDeletedObject(thisObject))
        return QScriptValue();
    const QScriptValue result = callIn(thisObject, function, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::GetVariable(QString expression)
{
    return GetVariable(nullptr, expression);
}

QScriptValue RenderEngine::GetVariable(KSObject *object, QString expression)
{
    // A failing expression gives its exception's value and shows nothing.
    const QScriptValue result = evaluateIn(scriptObjectOf(object), expression);
    scriptEngine.clearExceptions();
    return result;
}

void RenderEngine::SetVariable(QString name, QScriptValue value)
{
    SetVariable(nullptr, name, value);
}

void RenderEngine::SetVariable(KSObject *object, QString name, QScriptValue value)
{
    QScriptValue target = scriptObjectOf(object);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        target = evaluateIn(target, name.left(dot));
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
    if (!ksObject.isValid() || !function.isValid())
        return;
    KSObject *object = widgetObject(ksObject);
    if (!object || object->markedForDeletion)
        return;
    auto *record = new EventHandlerRecord; // owned by the engine through handlersByEvent
    record->object = object;
    record->function = function;
    record->eventName = evtName;
    QHash<KSObject *, EventHandlerRecord *> *&table = handlersByEvent[evtName];
    if (!table)
        table = new QHash<KSObject *, EventHandlerRecord *>;
    EventHandlerRecord *previous = table->value(object);
    table->insert(object, record);
    if (!object->eventHandlers)
        object->eventHandlers = new QHash<QString, EventHandlerRecord *>;
    object->eventHandlers->insert(evtName, record);
    if (previous)
        deleteHandlerRecord(previous);
}

void RenderEngine::unregisterEventHandler(QScriptValue ksObject, QString evtName)
{
    KSObject *object = widgetObject(ksObject);
    QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(evtName);
    if (!object || !table)
        return;
    EventHandlerRecord *record = table->take(object);
    if (table->isEmpty()) {
        handlersByEvent.remove(evtName);
        delete table;
    }
    if (object->eventHandlers)
        object->eventHandlers->remove(evtName);
    if (record)
        deleteHandlerRecord(record);
}

// A record dropped while events are dispatched stays allocated until the outermost
// dispatch ends, so that a dispatch never meets a freed record, nor a new record at a
// freed one's address.
void RenderEngine::deleteHandlerRecord(EventHandlerRecord *record)
{
    if (raiseDepth > 0)
        retiredHandlers.append(record);
    else
        delete record;
}

void RenderEngine::RaiseEvent(QString &eventName, QList<QScriptValue> arguments)
{
    const QString name = eventName;
    const QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(name);
    if (!table)
        return;
    // Handlers may register, unregister and remove objects while the event is raised: the
    // dispatch runs over a snapshot and calls only records that are still registered, so
    // handlers registered meanwhile wait for the next event.
    QVector<QPair<KSObject *, EventHandlerRecord *>> snapshot;
    snapshot.reserve(table->size());
    for (auto it = table->cbegin(); it != table->cend(); ++it)
        snapshot.append(qMakePair(it.key(), it.value()));
    ++raiseDepth;
    for (const auto &entry : qAsConst(snapshot)) {
        const QHash<KSObject *, EventHandlerRecord *> *current = handlersByEvent.value(name);
        if (!current || current->value(entry.first) != entry.second)
            continue;
        KSObject *object = entry.second->object.data();
        if (!object || object->markedForDeletion)
            continue;
        CallFunction(scriptValue(object), entry.second->function, arguments);
    }
    if (--raiseDepth == 0) {
        qDeleteAll(retiredHandlers);
        retiredHandlers.clear();
    }
}
