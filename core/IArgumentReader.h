#pragma once

#include <QtPlugin>

class FunctionArguments;

// A provider's reader of its commands' arguments, asked of the provider's root object with
// qobject_cast. A script engine and its values belong to the engine's (GUI) thread, yet
// a function registered as touching no widget objects may run on the command thread: for
// every call of such a function the core first fills FunctionArguments::plain with the
// plain form of each argument (PlainValue::of) and hands the record to readArguments, on
// the GUI thread; the function then reads only `plain`, wherever it runs. A provider
// without a reader gets such a call queued only when every argument is a string, a number,
// a boolean, null or undefined, and run at once on the GUI thread otherwise.
class IArgumentReader
{
public:
    virtual ~IArgumentReader() = default;
    // Puts into args->plain what the function `index` reads of its object arguments, read
    // here from args->at(i): a property's value, a text, an array's items. A script
    // exception raised meanwhile (a getter that throws) cancels the call; it goes on to the
    // calling script like any other.
    virtual void readArguments(int index, FunctionArguments *args) = 0;
};

Q_DECLARE_INTERFACE(IArgumentReader, "JRV.IArgumentReader/1.0")
