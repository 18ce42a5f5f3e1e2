#include "Application.h"

#include "IProvider.h"
#include "KSObjectFactory.h"
#include "MessageBoxes.h"
#include "OutsideXmlReader.h"
#include "PluginsParser.h"
#include "StateFile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QScriptEngine>

Q_LOGGING_CATEGORY(lcApp, "kestrox.core.app", QtWarningMsg)

// A provider list names a few libraries: a larger file is none.
static const qint64 MaxProviderListSize = 1024 * 1024;

// ---------------------------------------------------------------------------------------
// Providers and the script bridge.

void Application::loadProviders()
{
    // A missing list loads nothing and shows nothing; one that cannot be used (no regular
    // file, or larger than a list of providers can be) loads nothing and is said in a
    // warning; a list that is not well-formed keeps the providers read before the error.
    const QString path = appPath() + QStringLiteral("providers/providers.xml");
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, MaxProviderListSize, bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcApp).noquote() << "provider list" << path << problem << "- no provider is loaded";
    if (status != StateFile::Read)
        return;
    PluginsParser parser(this);
    if (const OutsideXmlResult read = OutsideXmlReader::parse(bytes, &parser, path); !read)
        qCWarning(lcApp).noquote() << "provider list" << read.toString()
                                   << "- it is not well-formed; the providers before it are loaded";
}

void Application::loadProvider(const QString &path)
{
    QPluginLoader loader(PluginsParser::libraryFile(path));
    QObject *root = loader.instance();
    IProvider *provider = qobject_cast<IProvider *>(root);
    if (!provider) {
        // A library that loads but holds no provider is as useless as one that does not load.
        qCWarning(lcApp) << "provider" << path << "not loaded:" << loader.errorString();
        if (loader.isLoaded())
            loader.unload();
        const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString text = QCoreApplication::translate("KestroCore", "Could not load ") + file;
        MessageBoxes::show("Error", text.toStdString());
        return;
    }
    // A later entry of the same name takes the name over; the earlier provider stays
    // loaded and is unloaded at shutdown. The same library listed twice is one provider.
    providers.insert(provider->name(), provider);
    providerObjects.insert(provider->name(), root);
    if (loadedProviders.contains(provider))
        return;
    loadedProviders << provider;
    provider->InitializeScript(this);
}

bool Application::RegisterFunction(IProvider *provider, QString function, bool usesKSOBjects, bool returnsValue,
                                   int index)
{
    const QString name = provider->name();
    QScriptEngine *script = engine.getScriptEngine();
    QScriptValue global = script->globalObject();
    if (!global.property(name).isValid())
        global.setProperty(name, script->newObject(), QScriptValue::SkipInEnumeration);

    // The wrapper passes nothing: the proxy reads the script call's arguments from the
    // wrapper's own context.
    const QString target = QStringLiteral("'") + name + QStringLiteral("',") + QString::number(index);
    QString text = name + QLatin1Char('.') + function;
    if (returnsValue)
        text += QStringLiteral("= function(){ return ScriptProxy.InvokeRet(") + target + QStringLiteral("); }");
    else if (usesKSOBjects)
        text += QStringLiteral("= function(){ ScriptProxy.Invoke(") + target + QStringLiteral(",true); }");
    else
        text += QStringLiteral("= function(){ ScriptProxy.Invoke(") + target + QStringLiteral(",false); }");
    script->evaluate(text, QString(), 1);

    // What the proxy trusts: scripts can call it directly with any name, number and flag.
    registrations[provider].insert(qMakePair(index, returnsValue), Registration{usesKSOBjects, returnsValue});
    return true;
}

const Application::Registration *Application::registration(IProvider *provider, int index,
                                                          bool returnsValue) const
{
    const auto functions = registrations.constFind(provider);
    if (functions == registrations.constEnd())
        return nullptr;
    const auto found = functions->constFind(qMakePair(index, returnsValue));
    return found == functions->constEnd() ? nullptr : &found.value();
}

IProvider *Application::getProvider(QString name) { return providers.value(name); }

void Application::AddObjectCreator(IObjectCreator *creator, QString element)
{
    // One creator per element name: a later registration replaces the earlier one.
    KSObjectFactory::creators.remove(element);
    KSObjectFactory::creators.insert(element, creator);
}
