#include "ScriptHandle.h"

#include "IApplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

struct ScriptHandle::Held
{
    QScriptValue value;
    bool function;
    bool array;
    bool qobject;
};

namespace {

// Carries a held value to the GUI thread, where Qt deletes the event (after delivery, or
// with the application when the event is still queued) and the value with it.
class ReleaseValueEvent : public QEvent
{
public:
    explicit ReleaseValueEvent(const QScriptValue &v) : QEvent(eventType()), value(v) {}

    static QEvent::Type eventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

private:
    QScriptValue value;
};

} // namespace

ScriptHandle::ScriptHandle(const QScriptValue &value)
    : held(new Held{value, value.isFunction(), value.isArray(), value.isQObject()}, [](const Held *h) {
          // Dropping the last reference to an engine value changes the engine's own lists:
          // off its thread the value goes to the GUI thread to be dropped there.
          IApplication *app = IApplication::instance();
          if (app && QThread::currentThread() != app->thread())
              QCoreApplication::postEvent(app, new ReleaseValueEvent(h->value));
          delete h;
      })
{
}

bool ScriptHandle::isFunction() const
{
    return held && held->function;
}

bool ScriptHandle::isArray() const
{
    return held && held->array;
}

bool ScriptHandle::isQObject() const
{
    return held && held->qobject;
}

QScriptValue ScriptHandle::value() const
{
    return held ? held->value : QScriptValue();
}
