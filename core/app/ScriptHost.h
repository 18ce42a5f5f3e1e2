#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QScriptEngine>
#include <QScriptProgram>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QVector>

class KSObject;
class RenderEngine;

// How the engine runs scripts: each run in a script context of its own, the errors they
// leave in the "Script Error" box, the compiled programs of object files' script texts,
// the handler definitions that wait for their object's script value, and the plain script
// properties of widget objects' script values with the answers of their common prototype
// that decide whether a name is plain. It lives inside the engine and goes before the
// script engine does.
class ScriptHost
{
public:
    ScriptHost(RenderEngine &engine, QScriptEngine &scriptEngine);
    ScriptHost(const ScriptHost &) = delete;
    ScriptHost &operator=(const ScriptHost &) = delete;

    // Script runs: each in a new script context with the given `this`, after any stale
    // exception is cleared.
    QScriptValue evaluateIn(const QScriptValue &thisObject, const QString &code, const QString &fileName = QString(),
                            int lineNumber = 1);
    QScriptValue evaluateIn(const QScriptValue &thisObject, const QScriptProgram &program);
    QScriptValue callIn(const QScriptValue &thisObject, QScriptValue function, const QList<QScriptValue> &arguments);
    // Runs an object file's script text (its compiled form, see objectProgram()) and shows
    // its error at normal size.
    void execute(const QScriptValue &thisObject, const QString &code, const QString &fileName, int lineNumber);
    // Shows the pending uncaught exception in the critical "Script Error" box (one box at
    // a time) and clears it: maximised for calls and timers, at normal size for Execute.
    void showScriptError(bool maximized);
    // Scripts may have run (a load, a change of the tree): the prototype's answers are
    // looked for again.
    void scriptsMayHaveRun() { ++scriptRuns; }

    // The compiled form of an object file's script text at its place in its file, made
    // once: every object that a file (or each load of it) gives the same handler shares it.
    QScriptProgram objectProgram(const QString &code, const QString &fileName, int lineNumber);

    // Keeps the definition of a handler (its whole text `code`) for an object without a
    // script value until the value is made; false when it must run now instead.
    bool deferDefinition(KSObject *object, const QString &name, const QString &code, const QString &fileName,
                         int lineNumber);
    // Shows the errors of the handlers read so far whose text does not parse, before
    // something else is shown; see the source.
    void checkWaitingDefinitions();
    // Drops the handlers of an object deleted while they wait to be looked at.
    void forgetWaitingDefinitions(KSObject *object);
    // The handlers that waited for the object's script value, being made (`value`, still a
    // plain script object), wait on it until they are first read (compiled then) or set;
    // see the source.
    void installWaiting(KSObject *object, QScriptValue &value);
    void defineFunction(KSObject *object, const QString &name, const QScriptProgram &program);
    // Runs the text of a waiting handler for a call without arguments where that is the
    // same as calling it (see the source); false when the call must go the usual way.
    bool runWaitingText(KSObject *object, const QString &name, QScriptValue *result);

    // Plain script properties of widget objects' script objects (tree links, children by
    // id, handlers), read and written without searching the object's Qt members; a null
    // holder stands for the global object. See holdPlaceholder().
    QScriptValue plainProperty(KSObject *holder, const QString &name);
    void setPlainProperty(KSObject *holder, const QString &name, const QScriptValue &value);
    bool holdPlaceholder(KSObject *holder, const QString &name, bool deleting);
    void releasePlaceholder(KSObject *holder);
    bool isPlainName(QObject *object, const QString &name);
    // The common prototype of widget objects' script values, made on first use.
    const QScriptValue &wrapperPrototype();
    // The common prototype has a getter or setter (of scripts) under the name, somewhere
    // along its chain.
    bool prototypeHasAccessor(const QString &name);
    bool prototypeHasFunction(const QString &name);

private:
    struct CachedProgram
    {
        QScriptProgram program;
        QVector<QPair<QString, QScriptProgram>> alone; // the definition by itself, as objects wait for it
    };
    // Where a script text stands in an object file: the key of its compiled form, which
    // shares the texts the program keeps.
    struct ProgramKey
    {
        QString code;
        QString fileName;
        int line;
        bool operator==(const ProgramKey &o) const { return line == o.line && code == o.code && fileName == o.fileName; }
        friend uint qHash(const ProgramKey &key, uint seed = 0)
        {
            return qHash(key.code, seed) ^ uint(key.line) ^ qHash(key.fileName, seed);
        }
    };
    // The start and the end of a script run, see evaluateIn().
    void enterRun(const QScriptValue &thisObject);
    void leaveRun();
    CachedProgram &cachedProgram(const QString &code, const QString &fileName, int lineNumber);
    bool textParses(const QString &code);
    static QScriptValue waitingGetter(QScriptContext *context, QScriptEngine *engine, void *host);
    static QScriptValue waitingSetter(QScriptContext *context, QScriptEngine *engine, void *host);
    bool defineWaiting(KSObject *object, const QString &name);
    void refreshPrototypeAnswers();
    // Looks through the common prototype's chain for any getter or setter of scripts.
    void seePrototypeChain();

    RenderEngine &engine;           // makes the script values of widget objects
    QScriptEngine &scriptEngine;    // the engine's script engine, which outlives this
    bool scriptErrorShowing = false; // a "Script Error" box is open
    QHash<ProgramKey, CachedProgram> objectPrograms; // by file, line and text; see objectProgram()
    int objectProgramsSize = 0;                      // characters of text that objectPrograms holds
    QHash<QString, bool> syntaxOfText;               // whether a definition's text parses; see textParses()
    // Waiting definitions whose text was not looked at yet, in the order of their files.
    QVector<QPair<KSObject *, QScriptProgram>> uncheckedDefinitions;
    bool checkingDefinitions = false; // checkWaitingDefinitions() runs
    QVector<QPair<KSObject *, QScriptProgram>> *waitingChecked = nullptr; // the definitions it shows the errors of
    QSet<QString> functionNames;      // names of waiting handlers, shared
    struct WaitingAccessors
    {
        QScriptString name;
        QScriptValue getter, setter; // their data is the name
    };
    QHash<QString, WaitingAccessors> waitingAccessors; // one pair for each name handlers wait under
    QObject wrapperPlaceholder;       // held by a script object while a plain name is used
    QHash<const QMetaObject *, QSet<QString>> memberNames; // Qt property and method names, by class
    QScriptValue prototype;                                // the prototype newQObject gives widget objects' script values
    int scriptRuns = 0;                                    // moves whenever scripts may have run
    int prototypeAnswersRuns = -1;               // scriptRuns when the answers below were found
    bool prototypeChainSeen = false;             // prototypeAccessors is known since the answers' run
    bool prototypeAccessors = true;              // the prototype's chain has a getter or setter of scripts
    QHash<QString, bool> prototypeAccessorNames; // names looked up one by one: a getter or setter there
    QHash<QString, bool> prototypeFunctions;     // names the prototype's chain has a function under
};
