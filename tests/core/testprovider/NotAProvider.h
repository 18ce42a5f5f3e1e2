#pragma once

#include <QObject>

// A Qt plug-in whose root object is no provider. It marks the application object with the
// dynamic property "notAProviderAlive" while its root object lives, so a test can see the
// core delete it.
class NotAProvider : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.NotAProvider/1.0" FILE "TestProvider.json")

public:
    NotAProvider();
    ~NotAProvider() override;
};
