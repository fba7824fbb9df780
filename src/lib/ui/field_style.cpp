/*
 * Builds the style sheet text for a field from the theme's colours, with one rule for rest and one
 * for focus.
 */
#include "lib/ui/field_style.h"

#include "lib/ui/theme.h"

namespace ui {

QString fieldStyle(const Theme &t, bool error, const char *type) {
    // Border plus side padding is 11 px in both rules (1 + 10 and 2 + 9), so the text does not
    // shift sideways on focus.
    return QStringLiteral("%1 { border: 1px solid %2; border-radius: 8px; padding: 0 10px; "
                          "min-height: 34px; background: %3; color: %4; "
                          "selection-background-color: %5; selection-color: %6; }"
                          "%1:focus { border: 2px solid %7; padding: 0 9px; }")
        .arg(QLatin1String(type), (error ? t.destructive : t.input).name(), t.background.name(),
             t.foreground.name(), t.primary.name(), t.primaryForeground.name(),
             (error ? t.destructive : t.ring).name());
}

}  // namespace ui
