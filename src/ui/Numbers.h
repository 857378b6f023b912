#pragma once

#include <QString>

// A count as the program shows it: groups of three digits with a comma ("200,000"), whatever the locale,
// so that every number of a window reads the same as the command line's.
QString GroupedNumber(long long value);

// "1 row", "2 rows", "200,000 rows": a count with its noun, singular for one.
QString CountOf(long long value, const QString& one, const QString& many);
