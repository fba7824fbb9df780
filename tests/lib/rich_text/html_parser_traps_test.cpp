// Pasted HTML that makes the HTML parser (gumbo 0.10.1) abort the process is refused before the
// parser sees it, as other HTML past the converter's limits is: the paste falls back to the
// plain text.

#include "lib/rich_text/html_to_delta.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(HtmlParserTraps, RefusesForeignSelectInATable) {
    const QString html = QStringLiteral("<table><svg><select><title><select><tr>");
    EXPECT_FALSE(rich_text::htmlToDelta(html).has_value());
    EXPECT_FALSE(rich_text::htmlWithinPasteLimits(html));
}

}  // namespace
