#include "IProvider.h"

#include <QPluginLoader>
#include <QScriptValue>
#include <QtTest>

class tst_KSMainProvider : public QObject
{
    Q_OBJECT

private slots:
    void loadsAsProviderPlugin();
};

void tst_KSMainProvider::loadsAsProviderPlugin()
{
    QPluginLoader loader(QStringLiteral(KSMAINPROVIDER_PLUGIN));
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("JRV.IProvider/1.0"));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));

    IProvider *provider = qobject_cast<IProvider *>(loader.instance());
    QVERIFY(provider);
    QCOMPARE(provider->name(), QStringLiteral("VIRiv"));
    QVERIFY(!provider->invokeRet(0, nullptr).isValid());

    QVERIFY(loader.unload());
}

QTEST_MAIN(tst_KSMainProvider)
#include "tst_KSMainProvider.moc"
