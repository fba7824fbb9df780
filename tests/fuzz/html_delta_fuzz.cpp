// Arbitrary bytes as pasted HTML: the conversion ends (a refusal is fine), yields a document of
// inserts only with no link or image outside the safe schemes, and that document survives its
// JSON text unchanged. The least a paste of it inserts, told before the conversion, is never
// more than the converted document inserts once its formula markers are formulas, and a count
// that stops at a room gives room + 1 exactly when the whole count passes it.

#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/title_delta.h"
#include "pasted_document_check.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const std::optional<delta::Delta> converted = rich_text::htmlToDelta(html);
    paste_fuzz::checkPastedDocument(converted);
    if (!converted)
        return 0;
    const qsizetype least =
        rich_text::leastPastedHtmlLength(html, std::numeric_limits<qsizetype>::max() - 1);
    if (least > rich_text::cleanExternalDelta(*converted).insertedLength())
        std::abort();
    for (const qsizetype room : {qsizetype(0), least / 2, least - 1, least})
        if (room >= 0 &&
            rich_text::leastPastedHtmlLength(html, room) != (least <= room ? least : room + 1))
            std::abort();
    return 0;
}
