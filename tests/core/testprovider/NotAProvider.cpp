/*
 * Sets the application's "notAProviderAlive" property to true on construction and to false on
 * destruction.
 */
#include "NotAProvider.h"

#include <QCoreApplication>
#include <QVariant>

NotAProvider::NotAProvider()
{
    QCoreApplication::instance()->setProperty("notAProviderAlive", true);
}

NotAProvider::~NotAProvider()
{
    QCoreApplication::instance()->setProperty("notAProviderAlive", false);
}
