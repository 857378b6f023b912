#pragma once

#include <string>
#include <vector>

// One test case of a JUnit XML report, as continuous-integration systems read it.
struct JUnitCase {
    enum class Outcome { Passed, Failed, Error, Skipped };
    std::string className;
    std::string name;
    Outcome outcome = Outcome::Passed;
    std::string message;  // the short text of a failure, an error or a skip
    std::string details;  // the longer text inside a failure or an error
};

// The report: one <testsuites> holding one <testsuite> named suiteName with every case, and the counts
// of each outcome on both. Texts are written as XML 1.0 can carry them: markup characters as entities,
// bytes that are not UTF-8 and characters XML forbids (C0 controls but TAB, LF and CR) as U+FFFD.
std::string JUnitXml(const std::string& suiteName, const std::vector<JUnitCase>& cases);
