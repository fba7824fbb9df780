#include "lib/rich_text/formula_marker.h"

namespace rich_text {

FormulaMarker findFormulaMarker(QStringView text, qsizetype from) {
    qsizetype start = text.indexOf(formulaMarkerStart, from);
    while (start >= 0) {
        const qsizetype payloadStart = start + formulaMarkerStart.size();
        qsizetype at = payloadStart;
        while (at < text.size() && text[at] != u']')
            ++at;
        if (at > payloadStart && at + 1 < text.size() && text[at + 1] == u']')
            return {start, payloadStart, at};
        // A later start whose payload would also run up to `at` fails the same way (the start
        // holds no "]"): skipping those keeps the search linear.
        start = text.indexOf(formulaMarkerStart, at - formulaMarkerStart.size() + 1);
    }
    return {};
}

}  // namespace rich_text
