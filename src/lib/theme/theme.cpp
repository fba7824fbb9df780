/*
 * Blends two themes for a gradual change, converts a theme into a QPalette for Qt widgets, and
 * measures the contrast of two colours. Blending works field by field on the colour channels,
 * while contrast first converts the channels to linear light.
 */
#include "lib/theme/theme.h"

#include <cmath>

namespace ui {
namespace {

// Interpolates the stored channels and alpha directly, without linearising them. t is not clamped:
// 0 gives a, 1 gives b, and values outside extrapolate.
QColor mix(const QColor &a, const QColor &b, double t) {
    const auto channel = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(
        float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
        float(channel(a.blueF(), b.blueF())), float(channel(a.alphaF(), b.alphaF())));
}

// Relative luminance as WCAG defines it: 0 for black, 1 for white. Alpha is ignored, so a
// translucent colour counts as if opaque.
double luminance(const QColor &c) {
    const auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

Theme Theme::lerp(const Theme &a, const Theme &b, double t) {
    // Ends a transition on b itself instead of on channels recomputed in floating point.
    if (t >= 1.0)
        return b;
    // Starting from b means that fields not mixed below, such as palette and dark, take the
    // target's value at once, even at t = 0. A new colour field needs its own line here or it will
    // jump.
    Theme r = b;
    r.background = mix(a.background, b.background, t);
    r.foreground = mix(a.foreground, b.foreground, t);
    r.card = mix(a.card, b.card, t);
    r.cardForeground = mix(a.cardForeground, b.cardForeground, t);
    r.primary = mix(a.primary, b.primary, t);
    r.primaryForeground = mix(a.primaryForeground, b.primaryForeground, t);
    r.secondary = mix(a.secondary, b.secondary, t);
    r.secondaryForeground = mix(a.secondaryForeground, b.secondaryForeground, t);
    r.muted = mix(a.muted, b.muted, t);
    r.mutedForeground = mix(a.mutedForeground, b.mutedForeground, t);
    r.accent = mix(a.accent, b.accent, t);
    r.accentForeground = mix(a.accentForeground, b.accentForeground, t);
    r.destructive = mix(a.destructive, b.destructive, t);
    r.destructiveForeground = mix(a.destructiveForeground, b.destructiveForeground, t);
    r.warning = mix(a.warning, b.warning, t);
    r.border = mix(a.border, b.border, t);
    r.input = mix(a.input, b.input, t);
    r.ring = mix(a.ring, b.ring, t);
    r.barrier = mix(a.barrier, b.barrier, t);
    return r;
}

QPalette Theme::toQPalette() const {
    QPalette p;
    // Active and inactive get equal colours, so a window looks the same when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, foreground);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, muted);
        p.setColor(group, QPalette::Text, foreground);
        p.setColor(group, QPalette::Button, secondary);
        p.setColor(group, QPalette::ButtonText, secondaryForeground);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, primaryForeground);
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, cardForeground);
        p.setColor(group, QPalette::PlaceholderText, mutedForeground);
        p.setColor(group, QPalette::Light, border);
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, border);
        p.setColor(group, QPalette::Link, primary);
    }
    // Disabled text of all three kinds is muted, and fields and buttons share the muted ground.
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, mutedForeground);
    p.setColor(QPalette::Disabled, QPalette::Text, mutedForeground);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mutedForeground);
    p.setColor(QPalette::Disabled, QPalette::Button, muted);
    return p;
}

// The order of arguments does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1; the added 0.05 also keeps the divisor above zero for black.
double contrastRatio(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace ui
