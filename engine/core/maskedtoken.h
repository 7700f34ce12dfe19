#pragma once

#include <QString>

// The cloud's upload token as far as a log line may show it: its length
// and its last four characters.
QString maskedToken(const QString &token);
