/*
 * Turns a count into text, putting the commas in from the right so that each insertion leaves the
 * positions still to come where they were.
 */
#include "ui/Numbers.h"

#include <string>

QString GroupedNumber(long long value) {
    std::string digits = std::to_string(value);
    // A minus sign is no digit: without this, -100 would become "-,100".
    const int first = digits.starts_with('-') ? 1 : 0;
    for (int at = static_cast<int>(digits.size()) - 3; at > first; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return QString::fromStdString(digits);
}

QString CountOf(long long value, const QString& one, const QString& many) {
    return GroupedNumber(value) + QLatin1Char(' ') + (value == 1 ? one : many);
}
