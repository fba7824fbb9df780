// Every colour of the component set. Two neutral scales (zinc, slate); the coloured families use
// the zinc neutrals with their own primary. Text pairs keep a WCAG contrast of at least 4.5
// (the ui tests check each pair of each theme).

#include "lib/theme/theme.h"

#include <array>

namespace ui {
namespace {

struct Neutrals {
    // light: background, foreground, secondary, muted foreground, border
    const char *lightBackground, *lightForeground, *lightSecondary, *lightMuted, *lightBorder;
    // dark: background, foreground, secondary, muted foreground, border
    const char *darkBackground, *darkForeground, *darkSecondary, *darkMuted, *darkBorder;
};

constexpr Neutrals zincNeutrals{"#ffffff", "#09090b", "#f4f4f5", "#71717a", "#e4e4e7",
                                "#09090b", "#fafafa", "#27272a", "#a1a1aa", "#27272a"};
constexpr Neutrals slateNeutrals{"#ffffff", "#020817", "#f1f5f9", "#64748b", "#e2e8f0",
                                 "#020817", "#f8fafc", "#1e293b", "#94a3b8", "#1e293b"};

struct Accent {
    PaletteName palette;
    const Neutrals *neutrals;
    const char *lightPrimary, *lightOnPrimary;
    const char *darkPrimary, *darkOnPrimary;
    // The focus ring on light grounds when the primary is too pale to see there.
    const char *lightRing = nullptr;
};

constexpr std::array<Accent, 9> accents{{
    {PaletteName::zinc, &zincNeutrals, "#18181b", "#fafafa", "#fafafa", "#18181b"},
    {PaletteName::slate, &slateNeutrals, "#0f172a", "#f8fafc", "#f8fafc", "#0f172a"},
    {PaletteName::red, &zincNeutrals, "#dc2626", "#ffffff", "#f87171", "#0c0a09"},
    {PaletteName::rose, &zincNeutrals, "#e11d48", "#ffffff", "#fb7185", "#0c0a09"},
    {PaletteName::orange, &zincNeutrals, "#c2410c", "#fff7ed", "#fb923c", "#0c0a09"},
    {PaletteName::green, &zincNeutrals, "#15803d", "#f0fdf4", "#4ade80", "#052e16"},
    {PaletteName::blue, &zincNeutrals, "#2563eb", "#f8fafc", "#60a5fa", "#020617"},
    {PaletteName::yellow, &zincNeutrals, "#facc15", "#422006", "#facc15", "#422006", "#a16207"},
    {PaletteName::violet, &zincNeutrals, "#7c3aed", "#f5f3ff", "#a78bfa", "#0c0a09"},
}};

// Dark themes use a lighter red (readable as text on their dark ground) with dark text on it.
constexpr const char *lightDestructive = "#dc2626";
constexpr const char *lightOnDestructive = "#fafafa";
constexpr const char *darkDestructive = "#f87171";
constexpr const char *darkOnDestructive = "#0c0a09";
// An amber deep enough to read on white, and a light one on the dark grounds.
constexpr const char *lightWarning = "#b45309";
constexpr const char *darkWarning = "#fbbf24";

Theme make(const Accent &accent, bool dark) {
    const Neutrals &n = *accent.neutrals;
    Theme t;
    t.palette = accent.palette;
    t.dark = dark;
    t.background = QColor(dark ? n.darkBackground : n.lightBackground);
    t.foreground = QColor(dark ? n.darkForeground : n.lightForeground);
    t.card = t.background;
    t.cardForeground = t.foreground;
    t.primary = QColor(dark ? accent.darkPrimary : accent.lightPrimary);
    t.primaryForeground = QColor(dark ? accent.darkOnPrimary : accent.lightOnPrimary);
    t.secondary = QColor(dark ? n.darkSecondary : n.lightSecondary);
    t.secondaryForeground = t.foreground;
    t.muted = t.secondary;
    t.mutedForeground = QColor(dark ? n.darkMuted : n.lightMuted);
    t.accent = t.secondary;
    t.accentForeground = t.foreground;
    t.destructive = QColor(dark ? darkDestructive : lightDestructive);
    t.destructiveForeground = QColor(dark ? darkOnDestructive : lightOnDestructive);
    t.warning = QColor(dark ? darkWarning : lightWarning);
    t.border = QColor(dark ? n.darkBorder : n.lightBorder);
    t.input = t.border;
    // The neutral families have a near-black or near-white primary; their focus ring is that.
    t.ring = !dark && accent.lightRing ? QColor(accent.lightRing) : t.primary;
    t.barrier = QColor(0, 0, 0, dark ? 150 : 110);
    return t;
}

struct Table {
    std::array<Theme, 9> light;
    std::array<Theme, 9> dark;
    Table() {
        for (size_t i = 0; i < accents.size(); ++i) {
            light[i] = make(accents[i], false);
            dark[i] = make(accents[i], true);
        }
    }
};

}  // namespace

const Theme &themeFor(PaletteName palette, Brightness brightness) {
    static const Table table;
    const auto index = static_cast<size_t>(palette);
    return brightness == Brightness::dark ? table.dark.at(index) : table.light.at(index);
}

QString paletteNameText(PaletteName palette) {
    static const char *const names[] = {"zinc",  "slate", "red",    "rose",  "orange",
                                        "green", "blue",  "yellow", "violet"};
    return QString::fromLatin1(names[static_cast<int>(palette)]);
}

}  // namespace ui
