/*
 * Turns a weather feed's yweather elements into the WeatherParser result map. On each element
 * start, every attribute is checked against the properties table. Each matching row writes the
 * attribute's text, converted by typedValue, under the row's property name. Only startElement does
 * any work, so text and element ends are ignored, and a repeated element overwrites the earlier
 * values.
 */
#include "WeatherParser.h"

#include "FeedReader.h"

#include <cmath>

namespace {

// How an attribute's text is converted: kept as text, read as a decimal int, or read as a finite
// double.
enum class Kind { String, Integer, Number };

struct Property
{
    const char *element;   // lower-cased qualified name
    const char *attribute; // local name, matched exactly
    const char *property;
    Kind kind;
};

// Some attribute names appear under more than one element, such as pressure under units and
// atmosphere, so each row matches the element as well as the attribute.
const Property properties[] = {
    {"yweather:location", "city", "city", Kind::String},
    {"yweather:location", "country", "country", Kind::String},
    {"yweather:units", "temperature", "tempUnit", Kind::String},
    {"yweather:units", "distance", "distUnit", Kind::String},
    {"yweather:units", "pressure", "pressUnit", Kind::String},
    {"yweather:units", "speed", "speedUnit", Kind::String},
    {"yweather:atmosphere", "humidity", "humidity", Kind::Integer},
    {"yweather:atmosphere", "visibility", "visibility", Kind::String},
    {"yweather:atmosphere", "pressure", "pressure", Kind::Integer},
    {"yweather:condition", "text", "condition", Kind::String},
    {"yweather:condition", "code", "conditionCode", Kind::Integer},
    {"yweather:condition", "temp", "currentTemp", Kind::Integer},
    {"yweather:forecast", "low", "low", Kind::Integer},
    {"yweather:forecast", "high", "high", Kind::Integer},
    {"yweather:forecast", "text", "fcondition", Kind::String},
    {"yweather:forecast", "code", "fconditionCode", Kind::Integer},
    {"yweather:wind", "speed", "windSpeed", Kind::Number},
    {"yweather:wind", "direction", "windDirection", Kind::Number},
};

QVariant typedValue(const QString &text, Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return text.toInt(nullptr, 10); // 0 when it is no integer
    case Kind::Number: {
        // "nan" and "inf" are no numbers of a weather feed: 0 as for any other text.
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && std::isfinite(number) ? number : 0.0;
    }
    case Kind::String:
        break;
    }
    // String values are cut to FeedReader::MaxText characters.
    return text.left(FeedReader::MaxText);
}

} // namespace

void WeatherParser::parse(const QByteArray &data)
{
    FeedReader::read(this, data);
}

bool WeatherParser::startDocument()
{
    return true;
}

bool WeatherParser::startElement(const QString &, const QString &, const QString &qName, const QXmlAttributes &atts)
{
    const QString name = qName.toLower();
    // Rejects elements without the yweather prefix before any table scan.
    if (!name.startsWith(QLatin1String("yweather:")))
        return true;
    for (int i = 0; i < atts.count(); ++i) {
        const QString attribute = atts.localName(i);
        for (const Property &p : properties) {
            if (name == QLatin1String(p.element) && attribute == QLatin1String(p.attribute))
                result.insert(QLatin1String(p.property), typedValue(atts.value(i), p.kind));
        }
    }
    return true;
}

bool WeatherParser::endElement(const QString &, const QString &, const QString &)
{
    return true;
}
