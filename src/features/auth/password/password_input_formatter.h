#pragma once

// Password fields accept half-width ASCII only: full-width forms fold into their ASCII
// counterparts and everything else is dropped as it is typed or pasted.

#include "lib/ui/text_input_formatter.h"

#include <QString>

namespace auth {

class PasswordInputFormatter : public ui::TextInputFormatter {
public:
    // U+FF01..U+FF5E become U+0021..U+007E; any other code point outside 32..126 goes (the
    // ideographic space, line breaks, letters of other scripts).
    static QString normalizeToHalfWidth(const QString &text);

    // An edit that normalisation leaves alone passes unchanged. Otherwise the text is
    // normalised and each end of the selection moves to the normalised length of the text
    // before it, so the caret stays behind the same character.
    ui::TextEditingValue formatEditUpdate(const ui::TextEditingValue &oldValue,
                                          const ui::TextEditingValue &newValue) const override;
};

// The one formatter every password field shares.
inline const PasswordInputFormatter passwordInputFormatter;

}  // namespace auth
