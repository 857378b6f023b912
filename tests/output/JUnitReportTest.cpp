/*
 * Checks the XML text that JUnitXml builds from a suite name and a list of cases. One test
 * compares a whole document, with its counts and one test case per outcome. The other looks up
 * single attributes and texts in the result, to see how markup characters are escaped and unusable
 * bytes replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/JUnitReport.h"

namespace {

TEST(JUnitReportTest, EachOutcomeAndItsCountsAsCiSystemsReadThem) {
    using Outcome = JUnitCase::Outcome;
    // One case per outcome, so the totals must read 4 tests and 1 each of failures, errors and
    // skipped. Passed gives a testcase element without children, and the skipped case has no
    // details, so its inner element closes itself.
    const std::vector<JUnitCase> cases = {
        {"shop.orders", "orders.customer_id -> customers.id (declared)", Outcome::Failed,
         "5 orphan rows, more than 0 allowed", "rows 15, nulls 2, orphans 5\n"},
        {"shop.items", "items.order_id -> orders.id (table name)", Outcome::Passed, "", ""},
        {"shop.notes", "notes.x -> a.b (key name)", Outcome::Error, "Unknown server error", "not counted"},
        {"shop.ships", "ships.(a, b) -> lines.(a, b) (declared)", Outcome::Skipped, "composite: not checked", ""},
    };
    // The comparison is exact, so indentation and line ends count too. The details are written
    // without added layout: their own trailing newline is what puts the closing failure tag on a
    // new line.
    EXPECT_EQ(JUnitXml("shop", cases),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"shop\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\">\n"
              "  <testsuite name=\"shop\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\">\n"
              "    <testcase classname=\"shop.orders\" name=\"orders.customer_id -&gt; customers.id (declared)\">\n"
              "      <failure message=\"5 orphan rows, more than 0 allowed\">rows 15, nulls 2, orphans 5\n"
              "</failure>\n"
              "    </testcase>\n"
              "    <testcase classname=\"shop.items\" name=\"items.order_id -&gt; orders.id (table name)\"/>\n"
              "    <testcase classname=\"shop.notes\" name=\"notes.x -&gt; a.b (key name)\">\n"
              "      <error message=\"Unknown server error\">not counted</error>\n"
              "    </testcase>\n"
              "    <testcase classname=\"shop.ships\" name=\"ships.(a, b) -&gt; lines.(a, b) (declared)\">\n"
              "      <skipped message=\"composite: not checked\"/>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
}

// Names come from the database and messages from the server: neither may break the document.
TEST(JUnitReportTest, TextsThatXmlCannotCarryAreReplaced) {
    // Three kinds of unusable input: 0x01 is valid UTF-8 but not allowed in XML 1.0, 0xFF is never
    // part of UTF-8, and EF BF BF is the well-formed U+FFFF, which XML also excludes.
    const std::vector<JUnitCase> cases = {{"a<b>&\"c'", "bad \x01 byte \xff end \xEF\xBF\xBF", JUnitCase::Outcome::Error,
                                           "tab\tkept", "\xC3\xA9t\xC3\xA9 <\x1b[31m>"}};
    const std::string xml = JUnitXml("db", cases);
    EXPECT_NE(xml.find("classname=\"a&lt;b&gt;&amp;&quot;c&apos;\""), std::string::npos) << xml;
    // Each bad character becomes one U+FFFD (EF BF BD), so the three bytes of U+FFFF give one
    // replacement, not three.
    EXPECT_NE(xml.find("name=\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD end \xEF\xBF\xBD\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("message=\"tab\tkept\""), std::string::npos) << xml;
    // Only the ESC byte is replaced; the printable rest of the colour sequence stays as text.
    EXPECT_NE(xml.find(">\xC3\xA9t\xC3\xA9 &lt;\xEF\xBF\xBD[31m&gt;</error>"), std::string::npos) << xml;
}

}  // namespace
