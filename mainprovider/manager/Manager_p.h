#pragma once

// Helpers shared by the widget manager's classes; not exported.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcManager)
