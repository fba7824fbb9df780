#include "features/auth/password/password_input_formatter.h"

#include <QList>
#include <QStringView>

#include <algorithm>

namespace auth {

QString PasswordInputFormatter::normalizeToHalfWidth(const QString &text) {
    QString normalized;
    normalized.reserve(text.size());
    // A surrogate pair is one code point; a lone surrogate is dropped with the rest.
    for (const uint codePoint : QStringView(text).toUcs4()) {
        if (codePoint >= 0xFF01 && codePoint <= 0xFF5E)
            normalized.append(QChar(char16_t(codePoint - 0xFEE0)));
        else if (codePoint >= 32 && codePoint <= 126)
            normalized.append(QChar(char16_t(codePoint)));
    }
    return normalized;
}

ui::TextEditingValue
PasswordInputFormatter::formatEditUpdate(const ui::TextEditingValue &,
                                         const ui::TextEditingValue &newValue) const {
    const QString normalized = normalizeToHalfWidth(newValue.text);
    if (normalized == newValue.text)
        return newValue;
    const auto mapOffset = [&](int offset) {
        const int clamped = std::clamp(offset, 0, int(newValue.text.size()));
        return int(normalizeToHalfWidth(newValue.text.left(clamped)).size());
    };
    ui::TextEditingValue formatted;
    formatted.text = normalized;
    formatted.selection = {mapOffset(newValue.selection.base),
                           mapOffset(newValue.selection.extent)};
    // The composing range pointed into the old text; the input method starts over.
    formatted.composing = {};
    return formatted;
}

}  // namespace auth
