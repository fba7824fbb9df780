#pragma once

// Finding formula markers in text: "[[math:", a payload of one or more characters other than
// "]", then "]]". Shared by the title conversions and the paste, which must agree on what a
// marker is.

#include <QStringView>

namespace rich_text {

inline constexpr QStringView formulaMarkerStart = u"[[math:";

// One marker: it starts at `start`; its payload is [payloadStart, payloadEnd).
struct FormulaMarker {
    qsizetype start = -1;
    qsizetype payloadStart = 0;
    qsizetype payloadEnd = 0;
    bool found() const { return start >= 0; }
    qsizetype end() const { return payloadEnd + 2; }
};

// The leftmost complete marker starting at or after `from`; none (start -1) when there is
// none. Takes time linear in what it reads, however many unclosed starts the text holds, so
// walking all markers of a text from one end() to the next is linear too.
FormulaMarker findFormulaMarker(QStringView text, qsizetype from = 0);

}  // namespace rich_text
