#include "RegistryMonitor.h"

#include "KSMessageBox.h"
#include "Registry.h"
#include "RegistryKey.h"

#include <QMetaType>

#include <atomic>
#include <cstring>

namespace {

// The value a script sees of registry data of the given kind.
QVariant valueOf(DWORD kind, const std::uint8_t *data, DWORD size)
{
    if (kind == RegistryKey::KindString) {
        // The terminating zero is dropped.
        const int units = qMax(0, int(size / 2) - 1);
        QString text(units, Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(units) * 2);
        return text;
    }
    if (kind == RegistryKey::KindDWord && size >= 4) {
        qint32 number = 0;
        std::memcpy(&number, data, 4);
        return number;
    }
    return QVariant();
}

std::atomic<quint64> nextSerial{1};

void notified(HANDLE, void *userData, Registry::Type type, const std::uint8_t *data, DWORD size)
{
    static_cast<RegistryMonitor *>(userData)->valueChanged(RegistryKey::kindOf(type), data, size);
}

} // namespace

RegistryMonitor::RegistryMonitor(const QString &path)
    : serial(nextSerial++)
    , path(path)
{
    qRegisterMetaType<QVariant>("QVariant");
    qRegisterMetaType<RegistryMonitor *>("RegistryMonitor*");

    // Root before the first "\", value name after the last one, the key path between;
    // with a single "\" the key path is the whole text after it, as the value name is.
    const int first = path.indexOf(QLatin1Char('\\'));
    const int last = path.lastIndexOf(QLatin1Char('\\'));
    const QString rootName = first < 0 ? path : path.left(first);
    valueName = last < 0 ? QString() : path.mid(last + 1);
    keyPath = first < 0 ? QString() : first == last ? valueName : path.mid(first + 1, last - first - 1);
    Registry::Root r = Registry::HKEY_LOCAL_MACHINE;
    if (RegistryKey::rootFromName(rootName.toStdString(), r))
        root = r;

    if (root >= 0) {
        const std::string key = keyPath.toStdString();
        const std::string name = valueName.toStdString();
        RegistryKey open;
        DWORD kind = 0;
        DWORD size = 0;
        if (open.open(r, key) && open.query(name, kind, size)) {
            if (kind == RegistryKey::KindString) {
                std::string text;
                if (size > 0) {
                    if (!open.readString(name, text))
                        return;
                    currentValue = QString::fromStdString(text);
                }
            } else if (kind == RegistryKey::KindDWord) {
                DWORD number = 0;
                if (!open.readDWord(name, number))
                    return;
                currentValue = static_cast<qint32>(number);
            } else {
                return; // a kind the monitor does not follow: no notification
            }
            valueType = kind;
        }
        // A key or value that does not exist yet is watched all the same.
        notification = Registry::notifyValue(r, key, name, &notified, this);
    }
    if (!notification)
        KSMessageBox::information(nullptr, QStringLiteral("Error"),
                                  QStringLiteral("Could not register notification for:") + path);
}

RegistryMonitor::~RegistryMonitor()
{
    if (notification)
        Registry::closeNotification(notification);
}

void RegistryMonitor::valueChanged(DWORD kind, const std::uint8_t *data, DWORD size)
{
    // The new value is read with the kind it was written with, which the change brings:
    // a value may be written anew with another kind (the text "A" becomes the number 65,
    // whose four bytes a text could have too), and looking the kind up in the registry
    // now could find that of a later change.
    if (data)
        valueType = kind;
    const QVariant newValue = data ? valueOf(kind, data, size) : QVariant();
    emit changed(this, currentValue, newValue);
    currentValue = newValue;
}
