/*
 * Defines the sensor base constructor, which only hands the parent to QObject.
 */
#include "ISensor.h"

ISensor::ISensor(QObject *parent) : QObject(parent)
{
}
