#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gateway/FailureAdvice.h"

namespace {

// The name of the first cause that recognises the failure, or empty text.
std::string CauseOf(const FailureFacts& facts) {
    for (const FailureCause& cause : FailureCauses()) {
        if (cause.recognises(facts)) {
            return std::string(cause.name);
        }
    }
    return {};
}

TEST(FailureAdviceTest, EachCauseIsRecognisedAndNothingElse) {
    const std::string nginx405 = "<html>\n<head><title>405 Not Allowed</title></head>\n<body></body></html>\n";
    const struct {
        const char* what;
        FailureFacts facts;
        std::string cause;
    } cases[] = {
        {"PHP-FPM's refusal", {403, "Access denied.\n", "Error: The web server refused", "h"},
         "PHP-FPM does not run .php3"},
        {"another 403", {403, "Forbidden\n", "Error: The web server refused", "h"}, ""},
        {"the gateway's own 403", {403, "Error: This user may not log in through the gateway.\n", "Error: x", "h"},
         ""},
        {"nginx's 405", {405, nginx405, "Error: The web server refused", "h"}, "no PHP for the address"},
        {"the gateway's own 405", {405, "Error: The gateway accepts only POST requests.\n", "Error: x", "h"}, ""},
        {"the script's source", {200, "<?php\n// gateway\n", "<?php", "h"}, "the gateway's source"},
        {"the source after a BOM", {200, "\xEF\xBB\xBF<?php\n", "x", "h"}, "the gateway's source"},
        {"a host's page", {200, "<!DOCTYPE html>\n<html><head><title>Sign in</title>", "x", "h"},
         "a page of the web server"},
        {"a page under a plain 403", {403, "<html><title>403 Forbidden</title></html>", "x", "h"},
         "a page of the web server"},
        // 404, 502, 504 and the like say more by their status than by nginx's page.
        {"nginx's 404 page", {404, "<html><head><title>404 Not Found</title></head></html>", "x", "h"}, ""},
        {"nginx's 502 page", {502, "<html><head><title>502 Bad Gateway</title></head></html>", "x", "h"}, ""},
        {"a page without a title", {200, "<html><body>hello</body></html>", "x", "h"}, ""},
        {"an unknown CA", {0, {}, "failed: SSL certificate problem: unable to get local issuer certificate", "h"},
         "certificate not trusted"},
        {"a self-signed certificate", {0, {}, "SSL certificate problem: self-signed certificate", "h"},
         "certificate not trusted"},
        // A CA file does not mend these.
        {"an expired certificate", {0, {}, "SSL certificate problem: certificate has expired", "h"}, ""},
        {"another name", {0, {}, "SSL: no alternative certificate subject name matches target host name", "h"},
         ""},
        {"plain HTTP on the port", {0, {}, "error:0A00010B:SSL routines::wrong version number", "h"},
         "no HTTPS on the port"},
        {"nothing listening", {0, {}, "Failed to connect to h port 1 after 0 ms: Couldn't connect to server", "h"},
         "connection refused"},
        {"an unknown name", {0, {}, "Could not resolve host: nosuch.invalid", "h"}, "host not found"},
        {"a time-out", {0, {}, "The request to x timed out: the gateway sent nothing for 3 seconds", "h"}, ""},
        {"no password", {401, "Error: Access denied for user 'u'@'localhost' (using password: NO)\n",
                         "Error: Access denied for user 'u'@'localhost' (using password: NO) (HTTP 401)", "h"},
         "no password"},
        {"a wrong password", {401, "Error: Access denied for user 'u'@'localhost' (using password: YES)\n",
                              "Error: Access denied for user 'u'@'localhost' (using password: YES)", "h"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CauseOf(c.facts), c.cause);
        EXPECT_EQ(FailureAdviceFor(c.facts).empty(), c.cause.empty());
    }
}

TEST(FailureAdviceTest, TheAdviceComesFirstAndTheRawWordsStay) {
    const struct {
        const char* what;
        FailureFacts facts;
        std::string told;
    } cases[] = {
        {"a transport failure names the Host used",
         {0, {}, "The request to http://gw:81/database/query.php3 failed: Couldn't connect to server", "gw:81"},
         "Nothing answers at \"gw:81\": check the Host (in Settings..., or keelwick-check's --host), its port, "
         "and that the web server runs.\nThe request to http://gw:81/database/query.php3 failed: Couldn't "
         "connect to server"},
        {"an error text keeps its Error:",
         {403, "Access denied.", "Error: The web server refused the request (HTTP 403 Forbidden).", "gw"},
         "Error: PHP-FPM refused to run the gateway (\"Access denied.\"): its pool runs only the file "
         "extensions that security.limit_extensions names, and .php3 must be among them "
         "(security.limit_extensions = .php .php3 in the pool's configuration; then restart PHP-FPM).\nThe web "
         "server refused the request (HTTP 403 Forbidden)."},
        // A page is no text to repeat; a success status with it is still an error of the server's.
        {"a page is named by its title",
         {200, "<html><head><title>  Parked\n domain </title></head></html>",
          "<html><head><title>  Parked\n domain </title></head></html>", "gw"},
         "Error: The web server at \"gw\" answered with a page of its own, \"Parked domain\", instead of the "
         "gateway's reply: the address may lead to another site or to a page of the host (a login, a block, an "
         "error), not to database/query.php3."},
        {"what is not recognised stays as it was", {500, "x", "Error: The gateway failed on the host.", "gw"},
         "Error: The gateway failed on the host."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AdvisedMessage(c.facts), c.told);
    }
}

TEST(FailureAdviceTest, HtmlPageTitle) {
    const struct {
        std::string body;
        std::string title;
    } cases[] = {
        {"<html><head><title>405 Not Allowed</title></head>", "405 Not Allowed"},
        {"  <!doctype html><HTML><TITLE lang=en>A\t\tB</TITLE>", "A B"},
        {"<title>\x1b[31mred</title>", "[31mred"},
        {"ok!\n<title>x</title>", ""},
        {"<html><title>never closed", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(HtmlPageTitle(c.body), c.title);
    }
}

// The troubleshooting page lists the causes that the code recognises, one row each.
TEST(FailureAdviceTest, TheTroubleshootingPageListsEveryCause) {
    std::ifstream page(std::string(KEELWICK_SOURCE_DIR) + "/docs/troubleshooting.md");
    ASSERT_TRUE(page) << "no docs/troubleshooting.md";
    std::stringstream text;
    text << page.rdbuf();
    for (const FailureCause& cause : FailureCauses()) {
        EXPECT_NE(text.str().find("\n| " + std::string(cause.name) + " |"), std::string::npos) << cause.name;
    }
}

}  // namespace
