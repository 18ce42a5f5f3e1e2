#include "SimpleConfiguratorParser.h"

#include "OutsideXmlReader.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "StateFile.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConfigurators, "kestrox.configurators", QtWarningMsg)

namespace {

bool isTrue(const QString &text)
{
    return text == QLatin1String("true");
}

// The default value typed by the entry's type; none for an absent or empty text.
QVariant typedDefault(const QString &type, const QString &text)
{
    if (text.isEmpty())
        return QVariant();
    if (type == QLatin1String("boolean"))
        return isTrue(text);
    if (type == QLatin1String("integer"))
        return text.toInt(nullptr, 10);
    if (type == QLatin1String("decimal"))
        return text.toDouble();
    return text;
}

} // namespace

SimpleConfiguratorParser::SimpleConfiguratorParser(QHash<QString, SimpleConfigurator *> *table) : table(table) {}

void SimpleConfiguratorParser::release(QHash<QString, SimpleConfigurator *> *table)
{
    for (SimpleConfigurator *block : qAsConst(*table)) {
        qDeleteAll(block->items);
        delete block;
    }
    table->clear();
}

bool SimpleConfiguratorParser::read(const QString &path, QHash<QString, SimpleConfigurator *> *table)
{
    // Read once, from the file opened without waiting: only a regular file within the
    // bound, so a FIFO or a device in its place never blocks the engine.
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, MaxFileSize, bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcConfigurators).noquote() << "configurator definitions" << path << problem << "- it is not read";
    if (status != StateFile::Read)
        return false;
    SimpleConfiguratorParser parser(table);
    // The blocks and entries read before a fault stay.
    if (const OutsideXmlResult read = OutsideXmlReader::parse(bytes, &parser, path); !read)
        qCWarning(lcConfigurators).noquote() << "configurator definitions" << read.toString()
                                             << "- the blocks before it are read";
    return true;
}

bool SimpleConfiguratorParser::startElement(const QString &, const QString &, const QString &qName,
                                            const QXmlAttributes &atts)
{
    if (qName == QLatin1String("Widget")) {
        // The id must be the first attribute; a Widget without it (or without any
        // attribute) opens no block, and its settings are passed over.
        current = nullptr;
        if (atts.count() == 0 || atts.localName(0) != QLatin1String("UniqueID"))
            return true;
        const QString id = atts.value(0);
        // The first block of an id stays: a later one (a package's block naming another
        // widget, or the application's "main") opens no block, and its settings are passed
        // over, so it can neither empty nor extend that widget's settings.
        if (table->contains(id))
            return true;
        current = new SimpleConfigurator;
        current->uniqueId = id;
        table->insert(id, current);
    } else if (qName == QLatin1String("Config") && current) {
        readConfig(atts);
    }
    return true;
}

bool SimpleConfiguratorParser::endElement(const QString &, const QString &, const QString &qName)
{
    if (qName == QLatin1String("Widget"))
        current = nullptr;
    return true;
}

void SimpleConfiguratorParser::readConfig(const QXmlAttributes &atts)
{
    auto *item = new SimpleConfigItem;
    QString defaultText;
    for (int i = 0; i < atts.count(); ++i) {
        const QString name = atts.localName(i);
        const QString value = atts.value(i);
        if (name == QLatin1String("Text"))
            item->text = value;
        else if (name == QLatin1String("Type"))
            item->type = value;
        else if (name == QLatin1String("ConfigPath") || name == QLatin1String("Execute"))
            item->configPath = value;
        else if (name == QLatin1String("Items"))
            item->items = value;
        else if (name == QLatin1String("ValuesOnOdd"))
            item->valuesOnOdd = isTrue(value);
        else if (name == QLatin1String("DefaultValue"))
            defaultText = value;
        else if (name == QLatin1String("Native"))
            item->native = isTrue(value);
        else if (name == QLatin1String("Key"))
            item->key = value;
        else if (name == QLatin1String("AllowBlank"))
            item->allowBlank = isTrue(value);
        else if (name == QLatin1String("RequiresReset"))
            item->requiresReset = isTrue(value);
    }
    if (item->type.isEmpty() || item->text.isEmpty() || item->configPath.isEmpty()) {
        delete item;
        return;
    }
    item->defaultValue = typedDefault(item->type, defaultText);
    item->owner = current;
    current->items.append(item);
}
