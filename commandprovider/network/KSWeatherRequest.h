#pragma once

#include "KSNetworkRequest.h"
#include "WeatherParser.h"

class QByteArray;

// A request whose answer is the weather feed's properties.
class KSWeatherRequest : public KSNetworkRequest
{
    Q_OBJECT
public:
    using KSNetworkRequest::KSNetworkRequest;

    // The success answer for a body, as plain values (what crosses to the GUI thread).
    static QVariantList resultValues(const QByteArray &body);

public slots:
    void networkFinished() override;

private:
    WeatherParser parser; // the body's properties, as they are read
};
