#include "shared/rich_content/image_size_style.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <optional>

using rich_content::buildFixedSizeStyle;
using rich_content::CssImageSize;
using rich_content::parseStyleValue;
using rich_content::readCssImageSize;

namespace {

TEST(ImageSizeStyle, WritesWholePixelsInTheFixedForm) {
    const struct {
        double width;
        double height;
        const char *expected;
    } cases[] = {
        {320.4, 180.6, "width: 320; height: 181;"},     {199.5, 60, "width: 200; height: 60;"},
        {100, 50, "width: 100; height: 50;"},           {0.49, 1.5, "width: 0; height: 2;"},
        {1234567, 89.0, "width: 1234567; height: 89;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(buildFixedSizeStyle(c.width, c.height), QString::fromUtf8(c.expected))
            << c.width << " x " << c.height;
}

TEST(ImageSizeStyle, BothReadingsReadBackWhatIsWritten) {
    const QString style = buildFixedSizeStyle(640.2, 359.7);
    EXPECT_EQ(parseStyleValue(style, QStringLiteral("width")), 640);
    EXPECT_EQ(parseStyleValue(style, QStringLiteral("height")), 360);
    EXPECT_EQ(readCssImageSize(style), (CssImageSize{640, 360}));
}

TEST(ImageSizeStyle, PatternReadingTakesTheFirstMatchAnywhere) {
    const struct {
        const char *style;
        const char *name;
        std::optional<double> expected;
    } cases[] = {
        {"width: 300; height: 200;", "width", 300},
        {"width: 300; height: 200;", "height", 200},
        // Not anchored: the first match may sit inside another property's name.
        {"max-width: 100; width: 300;", "width", 100},
        {"width: 300px", "width", 300},
        {"width:12.5;", "width", 12.5},
        {"width  :  42  ;", "width", 42},
        {"width:7", "width", 7},
        {"  height: 5; width: 9", "width", 9},
        // Case-sensitive name.
        {"WIDTH: 300;", "width", std::nullopt},
        {"Width: 300;", "width", std::nullopt},
        // A run of digits and dots that is no number.
        {"width: 1.2.3;", "width", std::nullopt},
        {"width: .;", "width", std::nullopt},
        // No digits after the colon.
        {"width: auto;", "width", std::nullopt},
        {"width: -5;", "width", std::nullopt},
        {"", "width", std::nullopt},
        {"height: 10;", "width", std::nullopt},
        // The name is text, not a pattern.
        {"w.dth: 3; width: 4;", "w.dth", 3},
        {"wXdth: 3; width: 4;", "w.dth", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseStyleValue(QString::fromUtf8(c.style), QString::fromUtf8(c.name)),
                  c.expected)
            << '"' << c.style << "\" " << c.name;
}

TEST(ImageSizeStyle, CssReadingTakesTrimmedDeclarationsAndTheLaterOneWins) {
    const struct {
        const char *style;
        CssImageSize expected;
    } cases[] = {
        {"width: 300; height: 200;", {300, 200}},
        {"  width :  300  ;height:200", {300, 200}},
        // A later declaration of the same name wins.
        {"width: 100; width: 250;", {250, std::nullopt}},
        {"width: 100; width: 25px;", {std::nullopt, std::nullopt}},
        // A value with a unit is no number.
        {"width: 300px; height: 20", {std::nullopt, 20}},
        // A piece with two colons is no declaration, and does not replace an earlier one.
        {"width: 10; width: a:b; height: 5", {10, 5}},
        {"width: 1:2", {std::nullopt, std::nullopt}},
        // Names are whole: "max-width" is not "width".
        {"max-width: 100; height: 7.5", {std::nullopt, 7.5}},
        {"WIDTH: 100", {std::nullopt, std::nullopt}},
        {"", {std::nullopt, std::nullopt}},
        {"width", {std::nullopt, std::nullopt}},
        {"width:", {std::nullopt, std::nullopt}},
        {"height: 1e2", {std::nullopt, 100}},
    };
    for (const auto &c : cases) {
        const CssImageSize size = readCssImageSize(QString::fromUtf8(c.style));
        EXPECT_EQ(size.width, c.expected.width) << '"' << c.style << '"';
        EXPECT_EQ(size.height, c.expected.height) << '"' << c.style << '"';
    }
}

}  // namespace
