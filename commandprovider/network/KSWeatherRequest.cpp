#include "KSWeatherRequest.h"

#include "WeatherParser.h"

#include <QByteArray>

QVariantList KSWeatherRequest::resultValues(const QByteArray &body)
{
    WeatherParser parser;
    parser.parse(body);
    return {false, parser.result};
}

void KSWeatherRequest::networkFinished()
{
    answer(resultValues(takeBody()));
}
