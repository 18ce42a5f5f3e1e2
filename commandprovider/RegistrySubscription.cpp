/*
 * Pairs one registry monitor with its script event, whose name comes from a hash of the path.
 */
#include "RegistrySubscription.h"

#include <QHash>

RegistrySubscription::RegistrySubscription(RegistryMonitor *monitor, const QString &eventName)
    : monitor(monitor)
    , eventName(eventName)
{
}

QString RegistrySubscription::eventNameFor(const QString &path)
{
    return QStringLiteral("regChanged") + QString::number(qHash(path));
}
