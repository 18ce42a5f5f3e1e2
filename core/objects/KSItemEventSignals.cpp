/*
 * Created without a QObject parent, so no Qt parent deletes it.
 */
#include "KSItemEventSignals.h"

KSItemEventSignals::KSItemEventSignals() : QObject(nullptr) {}
