#include "ScriptHost.h"

#include "KSObject.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "RenderEngine_p.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QScriptContext>
#include <QScriptValueIterator>

ScriptHost::ScriptHost(RenderEngine &engine, QScriptEngine &scriptEngine) : engine(engine), scriptEngine(scriptEngine)
{
}

// ---------------------------------------------------------------------------------------
// Script runs and their errors.

void ScriptHost::enterRun(const QScriptValue &thisObject)
{
    checkWaitingDefinitions();
    // A failure that an earlier run left behind must not be taken for this run's.
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    if (thisObject.isObject())
        context->setThisObject(thisObject);
    ++scriptRuns;
}

void ScriptHost::leaveRun()
{
    ++scriptRuns;
    scriptEngine.popContext();
}

QScriptValue ScriptHost::evaluateIn(const QScriptValue &thisObject, const QString &code, const QString &fileName,
                                    int lineNumber)
{
    enterRun(thisObject);
    const QScriptValue result = scriptEngine.evaluate(code, fileName, lineNumber);
    leaveRun();
    return result;
}

QScriptValue ScriptHost::evaluateIn(const QScriptValue &thisObject, const QScriptProgram &program)
{
    enterRun(thisObject);
    const QScriptValue result = scriptEngine.evaluate(program);
    leaveRun();
    return result;
}

// Widgets repeat themselves: a file loaded again, a list of equal items, a handler written
// once per element. Compiling is most of what running such a short text costs, so its
// program is kept under the text together with the file and line it comes from, which
// the program carries for its errors. The cache is dropped whole once it holds many
// texts or much text, as a widget that generates its scripts would otherwise grow it
// without end.
QScriptProgram ScriptHost::objectProgram(const QString &code, const QString &fileName, int lineNumber)
{
    return cachedProgram(code, fileName, lineNumber).program;
}

ScriptHost::CachedProgram &ScriptHost::cachedProgram(const QString &code, const QString &fileName, int lineNumber)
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

// What decides whether a text parses, as the key of the verdict: the text with every run
// of decimal digits that starts with 1 to 9 written as "1". Such a run is a number that
// stays one (of the same kind: a leading 0 makes octal or hexadecimal numbers, and those
// runs are kept), part of a name, or part of a string, a comment or a regular expression,
// so two texts that differ only there parse alike; a text with a backslash, whose escapes
// count their digits, is its own key. Handlers that differ by the index they name (one
// written per element of a generated file) are looked at once.
static QString syntaxKey(const QString &code)
{
    if (code.contains(QLatin1Char('\\')))
        return code;
    const auto digit = [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; };
    QString key(code.size(), Qt::Uninitialized);
    QChar *out = key.data();
    const QChar *c = code.constData();
    const QChar *const end = c + code.size();
    while (c != end) {
        if (!digit(*c)) {
            *out++ = *c++;
            continue;
        }
        const bool leadingZero = c->unicode() == '0';
        const QChar *const run = c;
        while (c != end && digit(*c))
            ++c;
        if (leadingZero) {
            for (const QChar *d = run; d != c; ++d)
                *out++ = *d;
        } else {
            *out++ = QLatin1Char('1');
        }
    }
    key.truncate(int(out - key.constData()));
    return key;
}

// Whether a definition's text parses: texts of one key (see syntaxKey) are looked at once,
// and each place then reports its own error.
bool ScriptHost::textParses(const QString &code)
{
    const QString key = syntaxKey(code);
    const auto found = syntaxOfText.constFind(key);
    if (found != syntaxOfText.cend())
        return found.value();
    const bool parses = QScriptEngine::checkSyntax(code).state() == QScriptSyntaxCheckResult::Valid;
    syntaxOfText.insert(key, parses);
    return parses;
}

QScriptValue ScriptHost::callIn(const QScriptValue &thisObject, QScriptValue function,
                                const QList<QScriptValue> &arguments)
{
    // The call gets its `this` itself; the context only keeps the names it declares.
    enterRun(QScriptValue());
    const QScriptValue result = function.call(thisObject, arguments);
    leaveRun();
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

void ScriptHost::showScriptError(bool maximized)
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
    const QPointer<RenderEngine> alive(&engine);
    MessageBoxes::show("Script Error", text.toStdString(), MessageBoxes::Critical, maximized);
    ++scriptRuns; // the box's event loop may have run scripts
    if (alive)
        scriptErrorShowing = false;
}

void ScriptHost::execute(const QScriptValue &thisObject, const QString &code, const QString &fileName, int lineNumber)
{
    evaluateIn(thisObject, objectProgram(code, fileName, lineNumber));
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
}

// A definition whose text is known not to parse runs now, so that its error shows at the
// load as always; so does one whose name is no plain name. Whether a text that was not
// looked at yet parses is known before anything else is shown or run, see
// checkWaitingDefinitions().
bool ScriptHost::deferDefinition(KSObject *object, const QString &name, const QString &code, const QString &fileName,
                                 int lineNumber)
{
    if (!isPlainName(object, name) || prototypeHasAccessor(name))
        return false;
    const auto verdict = syntaxOfText.isEmpty() ? syntaxOfText.cend() : syntaxOfText.constFind(syntaxKey(code));
    if (verdict != syntaxOfText.cend() && !verdict.value())
        return false;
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
    return true;
}

// Definitions that wait for their object's script value are looked at for whether their
// text parses no later than before the next script runs, the next box is shown, the next
// note of a file is drawn or the load ends, each in the order of the file: a text that
// does not parse is then run as at its place in the file, showing its error, and what the
// person sees is what they would have seen had it run there. This is also done before the
// script value of an object is made, whose handlers wait on it from then on.
void ScriptHost::checkWaitingDefinitions()
{
    if (uncheckedDefinitions.isEmpty() || checkingDefinitions)
        return;
    checkingDefinitions = true;
    QVector<QPair<KSObject *, QScriptProgram>> waiting;
    waiting.swap(uncheckedDefinitions);
    QVector<int> failed;
    for (int i = 0; i < waiting.size(); ++i) {
        if (waiting.at(i).first && !textParses(waiting.at(i).second.sourceCode()))
            failed.append(i);
    }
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
        execute(engine.scriptValue(object), program.sourceCode(), program.fileName(), program.firstLineNumber());
    }
    waitingChecked = nullptr;
    checkingDefinitions = false;
}

void ScriptHost::forgetWaitingDefinitions(KSObject *object)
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

const QScriptValue &ScriptHost::wrapperPrototype()
{
    if (!prototype.isValid())
        prototype = scriptEngine.newQObject(&wrapperPlaceholder).prototype();
    return prototype;
}

// ---------------------------------------------------------------------------------------
// Plain names of script values and the answers of their common prototype.

// A widget object's script object answers a name from the object's Qt properties and
// methods first and only then from its plain script properties, so every read and write
// of a plain name compares it with each member of the object's class. The tree links,
// the children by id and the handlers are plain names, used for every object a file
// makes. While one of them is used, the script object holds an empty placeholder QObject
// instead of the widget object (its members are a part of every widget object's, none of
// them the name), which gives the same answer at once; the object goes back in right
// after. A name that is a member of the object's class or one of its dynamic properties,
// and a getter or setter that scripts defined (which would run with the placeholder in
// its `this`), take the usual way.
bool ScriptHost::holdPlaceholder(KSObject *holder, const QString &name, bool deleting)
{
    if (!holder || !holder->scriptObjectMade || !isPlainName(holder, name))
        return false;
    scriptEngine.newQObject(holder->scriptObject, &wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    // Deleting a property runs no script code.
    if (!deleting
        && holder->scriptObject.propertyFlags(name) & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)) {
        releasePlaceholder(holder);
        return false;
    }
    return true;
}

void ScriptHost::releasePlaceholder(KSObject *holder)
{
    scriptEngine.newQObject(holder->scriptObject, holder, QScriptEngine::QtOwnership, objectWrapOptions);
}

bool ScriptHost::isPlainName(QObject *object, const QString &name)
{
    if (name.contains(QLatin1Char('(')) || !object->dynamicPropertyNames().isEmpty())
        return false;
    const QMetaObject *meta = object->metaObject();
    auto names = memberNames.find(meta);
    if (names == memberNames.end()) {
        QSet<QString> members;
        for (int i = 0; i < meta->methodCount(); ++i)
            members.insert(QString::fromLatin1(meta->method(i).name()));
        for (int i = 0; i < meta->propertyCount(); ++i)
            members.insert(QString::fromLatin1(meta->property(i).name()));
        names = memberNames.insert(meta, members);
    }
    return !names->contains(name);
}

QScriptValue ScriptHost::plainProperty(KSObject *holder, const QString &name)
{
    if (!holder)
        return scriptEngine.globalObject().property(name);
    if (holder->scriptObjectMade && !holder->pendingFunctions.isEmpty())
        defineWaiting(holder, name);
    const bool held = holdPlaceholder(holder, name, false);
    const QScriptValue value = holder->scriptObject.property(name);
    if (held)
        releasePlaceholder(holder);
    return value;
}

void ScriptHost::setPlainProperty(KSObject *holder, const QString &name, const QScriptValue &value)
{
    checkWaitingDefinitions(); // a setter of scripts may run
    if (!holder) {
        scriptEngine.globalObject().setProperty(name, value, QScriptValue::KeepExistingFlags);
        return;
    }
    const bool held = holdPlaceholder(holder, name, !value.isValid());
    holder->scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
    if (held)
        releasePlaceholder(holder);
}

// The handlers an object's file gave it wait on its script value once it is made, each as a
// getter and setter of its name (enumerable, as the definition's own property would be):
// most handlers of a widget never run, and compiling a definition is most of what it
// costs. Reading the name compiles the handler and stores it as the value's own property
// (the engine's own reads, as it calls a handler, do so without the getter); setting it
// stores the value set instead. `value` is still a plain script object. The definitions
// are looked at for whether they parse before the value is made (see
// checkWaitingDefinitions), so a definition that fails here is one no check foresaw; its
// error then shows when it is first read.
void ScriptHost::installWaiting(KSObject *object, QScriptValue &value)
{
    for (const auto &function : qAsConst(object->pendingFunctions)) {
        auto accessors = waitingAccessors.find(function.first);
        if (accessors == waitingAccessors.end()) {
            WaitingAccessors made;
            made.name = scriptEngine.toStringHandle(function.first);
            made.getter = scriptEngine.newFunction(waitingGetter, this);
            made.setter = scriptEngine.newFunction(waitingSetter, this);
            made.getter.setData(QScriptValue(function.first));
            made.setter.setData(QScriptValue(function.first));
            accessors = waitingAccessors.insert(function.first, made);
        }
        value.setProperty(accessors->name, accessors->getter, QScriptValue::PropertyGetter);
        value.setProperty(accessors->name, accessors->setter, QScriptValue::PropertySetter);
    }
}

// The last definition waiting under the name, taken out with any earlier ones; a null
// program when none waits.
static QScriptProgram takeWaiting(KSObject *object, const QString &name)
{
    QScriptProgram program;
    QVector<QPair<QString, QScriptProgram>> &pending = object->pendingFunctions;
    for (int p = pending.size() - 1; p >= 0; --p) {
        if (pending.at(p).first != name)
            continue;
        if (program.isNull())
            program = pending.at(p).second;
        pending.remove(p);
    }
    return program;
}

static KSObject *waitingHolder(const QScriptValue &value)
{
    auto *object = qobject_cast<KSObject *>(value.toQObject());
    return object && object->scriptObjectMade && object->scriptObject.strictlyEquals(value) ? object : nullptr;
}

QScriptValue ScriptHost::waitingGetter(QScriptContext *context, QScriptEngine *, void *host)
{
    auto *self = static_cast<ScriptHost *>(host);
    KSObject *object = waitingHolder(context->thisObject());
    const QString name = context->callee().data().toString();
    if (!object || !self->defineWaiting(object, name))
        return QScriptValue();
    return self->plainProperty(object, name);
}

QScriptValue ScriptHost::waitingSetter(QScriptContext *context, QScriptEngine *, void *)
{
    QScriptValue holder = context->thisObject();
    const QString name = context->callee().data().toString();
    if (KSObject *object = waitingHolder(holder))
        takeWaiting(object, name);
    // Stored as the value's own property: the definition's own property would have taken
    // it so, whatever setters the prototypes have.
    holder.setProperty(name, context->argument(0), QScriptValue::PropertyFlags());
    return QScriptValue();
}

// A call without arguments of a handler that still waits on the object's made script
// value, defined without parameters, whose text needs no function of its own (it returns
// nothing and reads neither its arguments nor eval): its text runs as a script of the
// object, in a context of its own as a call's would be, and the handler keeps waiting.
// Compiling it as a script costs a third of compiling its definition and then its
// function, which an "onLoad" of every object of a file would pay once each. False, with
// nothing run, when the call must go the usual way.
bool ScriptHost::runWaitingText(KSObject *object, const QString &name, QScriptValue *result)
{
    const QScriptProgram *definition = nullptr;
    for (const auto &function : qAsConst(object->pendingFunctions)) {
        if (function.first == name)
            definition = &function.second;
    }
    if (!definition)
        return false;
    // The definition reads "this.<name> = function(){<text>\n}" (see
    // RenderEngine::CreateFunction), its text free of braces.
    const QString code = definition->sourceCode();
    const QString head = QStringLiteral("this.") + name + QStringLiteral(" = function(){");
    if (!code.startsWith(head) || !code.endsWith(QLatin1String("\n}")))
        return false;
    const QString text = code.mid(head.size(), code.size() - head.size() - 2);
    for (const char *word : {"return", "arguments", "eval"}) {
        if (text.contains(QLatin1String(word)))
            return false;
    }
    if (!textParses(text))
        return false;
    // Still the waiting getter: no script set or deleted the name since.
    QScriptValue value = object->scriptObject;
    scriptEngine.newQObject(value, &wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    const bool waiting = value.propertyFlags(name, QScriptValue::ResolveLocal) & QScriptValue::PropertyGetter;
    releasePlaceholder(object);
    if (!waiting)
        return false;
    evaluateIn(value, QScriptProgram(text, definition->fileName(), definition->firstLineNumber()));
    *result = QScriptValue(QScriptValue::UndefinedValue);
    return true;
}

// Compiles the handler that waits under the name on the object's made script value and
// stores it there as the value's own plain property, in place of its getter and setter.
// False when none waits (a script took the name over since).
bool ScriptHost::defineWaiting(KSObject *object, const QString &name)
{
    const QScriptProgram program = takeWaiting(object, name);
    if (program.isNull())
        return false;
    // With the placeholder in, the value answers its own properties without searching the
    // object's members.
    QScriptValue value = object->scriptObject;
    scriptEngine.newQObject(value, &wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    const bool waiting = value.propertyFlags(name, QScriptValue::ResolveLocal) & QScriptValue::PropertyGetter;
    if (waiting)
        value.setProperty(name, QScriptValue());
    if (!waiting || !isPlainName(object, name) || prototypeHasAccessor(name)) {
        releasePlaceholder(object);
        if (waiting)
            defineFunction(object, name, program);
        return waiting;
    }
    // A definition only stores a function: it runs while the value holds the placeholder.
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    context->setThisObject(value);
    scriptEngine.evaluate(program);
    scriptEngine.popContext();
    releasePlaceholder(object);
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
    return true;
}

// Stores a handler's function under its name: the definition runs with the placeholder
// in the script object when it may (see holdPlaceholder); an error of its text is shown
// once the object is back in.
void ScriptHost::defineFunction(KSObject *object, const QString &name, const QScriptProgram &program)
{
    const bool held = holdPlaceholder(object, name, false);
    evaluateIn(object->scriptObject, program);
    if (held)
        releasePlaceholder(object);
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
}

// A load asks the prototype about every object's id, handlers and "onLoad", while the
// prototype changes only when scripts run. During a load the answers are kept until a
// script may have run (scriptRuns moves). In such a stretch the first names are looked up
// one by one, as a load that runs a handler per object (an "onLoad" each) asks a few names
// between two runs; once more are asked, the chain is looked through once for whether it
// has any getter or setter of scripts at all, which answers every further name at once.
void ScriptHost::refreshPrototypeAnswers()
{
    if (prototypeAnswersRuns == scriptRuns)
        return;
    prototypeAnswersRuns = scriptRuns;
    prototypeFunctions.clear();
    prototypeAccessorNames.clear();
    prototypeChainSeen = false;
}

void ScriptHost::seePrototypeChain()
{
    prototypeChainSeen = true;
    prototypeAccessors = false;
    for (QScriptValue p = prototype; p.isObject() && !prototypeAccessors; p = p.prototype()) {
        QScriptValueIterator it(p);
        while (it.hasNext()) {
            it.next();
            const QScriptValue::PropertyFlags flags = it.flags();
            if (flags & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)
                && !(flags & QScriptValue::QObjectMember)) {
                prototypeAccessors = true;
                break;
            }
        }
    }
}

bool ScriptHost::prototypeHasAccessor(const QString &name)
{
    wrapperPrototype();
    const auto lookUp = [this, &name] {
        return bool(prototype.propertyFlags(name) & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter));
    };
    if (!engine.loading())
        return lookUp();
    refreshPrototypeAnswers();
    if (prototypeChainSeen && !prototypeAccessors)
        return false;
    const auto found = prototypeAccessorNames.constFind(name);
    if (found != prototypeAccessorNames.cend())
        return found.value();
    constexpr int namesLookedUp = 8;
    if (!prototypeChainSeen && prototypeAccessorNames.size() >= namesLookedUp) {
        seePrototypeChain();
        if (!prototypeAccessors)
            return false;
    }
    const bool accessor = lookUp();
    if (prototypeAccessorNames.size() < 256)
        prototypeAccessorNames.insert(name, accessor);
    return accessor;
}

bool ScriptHost::prototypeHasFunction(const QString &name)
{
    if (!engine.loading())
        return wrapperPrototype().property(name).isFunction();
    refreshPrototypeAnswers();
    const auto found = prototypeFunctions.constFind(name);
    if (found != prototypeFunctions.cend())
        return found.value();
    const bool function = prototype.property(name).isFunction();
    if (prototypeFunctions.size() < 256)
        prototypeFunctions.insert(name, function);
    return function;
}
