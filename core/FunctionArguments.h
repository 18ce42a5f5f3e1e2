#pragma once

#include <QScriptContext>
#include <QScriptValue>
#include <QVariantList>

// The arguments of one script call of a provider function. The core makes and frees
// every record; a provider reads it during invoke()/invokeRet() and keeps nothing of it.
// count() and at() are inline so that each plug-in carries its own copy.
//
// A call of a function registered as touching no widget objects may run on the command
// thread, where no script value of the engine may be read: for such a call the record
// carries `plain`, the arguments' plain form read on the GUI thread (see IArgumentReader),
// and once queued its script values hold only what needs no engine (strings, numbers,
// booleans, null and undefined; every other value is invalid there).
class FunctionArguments
{
public:
    FunctionArguments() = default;
    // Captures the arguments of a script function call.
    explicit FunctionArguments(QScriptContext *context)
    {
        valueCount = context ? context->argumentCount() : 0;
        if (valueCount >= 1) {
            values = new QScriptValue[valueCount];
            for (int i = 0; i < valueCount; ++i)
                values[i] = context->argument(i);
        }
    }
    // Takes the values as they are.
    explicit FunctionArguments(const QList<QScriptValue> &list)
    {
        valueCount = list.size();
        if (valueCount >= 1) {
            values = new QScriptValue[valueCount];
            for (int i = 0; i < valueCount; ++i)
                values[i] = list.at(i);
        }
    }
    ~FunctionArguments() { release(); }
    FunctionArguments(const FunctionArguments &) = delete;
    FunctionArguments &operator=(const FunctionArguments &) = delete;

    int count() const { return valueCount; }
    // A copy of argument i; an invalid value when i is out of range.
    QScriptValue at(int i) const
    {
        if (i < 0 || i >= valueCount || !values)
            return QScriptValue();
        return values[i];
    }
    void release()
    {
        delete[] values;
        values = nullptr;
        valueCount = 0;
    }

    QScriptValue *values = nullptr; // owned; null when there are no arguments
    int valueCount = 0;
    QVariantList plain; // the plain form, for a function that touches no widget objects (see PlainValue)
};
