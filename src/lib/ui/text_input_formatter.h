#pragma once

// What a text field holds while the user edits it, and the formatters that may rewrite each
// edit before the field takes it. Offsets count UTF-16 code units, as QString does; -1 means
// none.

#include <QString>

namespace ui {

struct TextSelection {
    int base = -1;    // where the selection started
    int extent = -1;  // where it ends; the caret when base == extent
    friend bool operator==(const TextSelection &, const TextSelection &) = default;
};

// The text being composed by an input method.
struct TextRange {
    int start = -1;
    int end = -1;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

struct TextEditingValue {
    QString text;
    TextSelection selection;
    TextRange composing;
    friend bool operator==(const TextEditingValue &, const TextEditingValue &) = default;
};

class TextInputFormatter {
public:
    virtual ~TextInputFormatter() = default;
    // The value the field takes when an edit turns oldValue into newValue.
    virtual TextEditingValue formatEditUpdate(const TextEditingValue &oldValue,
                                              const TextEditingValue &newValue) const = 0;
};

}  // namespace ui
