#pragma once

#include <QLoggingCategory>

// Browser registration of the PKCS#11 pair: what was skipped and why.
Q_DECLARE_LOGGING_CATEGORY(lcNss)
