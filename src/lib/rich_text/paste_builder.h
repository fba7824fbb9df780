#pragma once

// What the HTML and Markdown readers share: a document written line by line with whitespace
// collapsed as browsers do, and the checks that keep unsafe links and images out of it.

#include "lib/delta/delta.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace rich_text::paste {

// HTML's white space: space, tab, line feed, carriage return, form feed.
bool isAsciiSpace(char16_t c);
// 0–15 for a hexadecimal digit of either case; -1 for anything else.
int hexValue(QChar c);

// Whether a link target may become a link: http, https and mailto only, so that pasted
// javascript: or data: targets never reach a click.
bool isSafeLink(QStringView href);
// Whether an image source may become an image embed: http(s) addresses and data: images.
bool isSafeImage(QStringView source);
// A CSS colour as "#rrggbb": "#rgb", "#rrggbb" or "rgb(r, g, b)"; empty for anything else.
QString cssColor(QStringView value);

// Inserts only, built in order. Text outside keepWhitespace collapses: a run of ASCII
// whitespace is one space, dropped at the start and end of a line and next to a cell break.
class Builder {
public:
    void text(QStringView text, const delta::SharedJson &attributes, bool keepWhitespace);
    // A line feed carrying the line's attributes (an object, possibly empty).
    void endLine(const delta::Json &lineAttributes);
    // Ends the line only when something stands on it.
    void breakLine(const delta::Json &lineAttributes) {
        if (hasContent_)
            endLine(lineAttributes);
    }
    // Between two table cells.
    void cellBreak();
    void embed(delta::Json embed);
    bool hasContent() const { return hasContent_; }
    // The document, less a trailing line feed without attributes: a single pasted paragraph
    // goes inline.
    delta::Delta finish();

private:
    void append(QStringView text, const delta::SharedJson &attributes);

    std::vector<delta::Op> ops_;
    delta::SharedJson pendingSpace_;
    bool hasPendingSpace_ = false;
    bool spaceAllowed_ = false;
    bool hasContent_ = false;
};

}  // namespace rich_text::paste
