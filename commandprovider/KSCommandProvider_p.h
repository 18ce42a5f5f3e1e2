#pragma once

// Helpers shared by the source files of KSCommandProvider; not exported.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCommands)
