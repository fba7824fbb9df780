#pragma once

// The math font behind the layout: the OpenType MATH table (constants, italic corrections, accent
// attachments, glyph variants and assemblies) read from the font's bytes, glyph metrics in design
// units, and raw fonts per pixel size for painting. A text font stands in for characters the math
// font lacks (Chinese among them).

#include <QByteArray>
#include <QRawFont>

#include <array>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tex::detail {

// In the order of the MathConstants table; the first two and the last are percentages, the
// others lengths in design units.
enum class Constant {
    ScriptPercentScaleDown,
    ScriptScriptPercentScaleDown,
    DelimitedSubFormulaMinHeight,
    DisplayOperatorMinHeight,
    MathLeading,
    AxisHeight,
    AccentBaseHeight,
    FlattenedAccentBaseHeight,
    SubscriptShiftDown,
    SubscriptTopMax,
    SubscriptBaselineDropMin,
    SuperscriptShiftUp,
    SuperscriptShiftUpCramped,
    SuperscriptBottomMin,
    SuperscriptBaselineDropMax,
    SubSuperscriptGapMin,
    SuperscriptBottomMaxWithSubscript,
    SpaceAfterScript,
    UpperLimitGapMin,
    UpperLimitBaselineRiseMin,
    LowerLimitGapMin,
    LowerLimitBaselineDropMin,
    StackTopShiftUp,
    StackTopDisplayStyleShiftUp,
    StackBottomShiftDown,
    StackBottomDisplayStyleShiftDown,
    StackGapMin,
    StackDisplayStyleGapMin,
    StretchStackTopShiftUp,
    StretchStackBottomShiftDown,
    StretchStackGapAboveMin,
    StretchStackGapBelowMin,
    FractionNumeratorShiftUp,
    FractionNumeratorDisplayStyleShiftUp,
    FractionDenominatorShiftDown,
    FractionDenominatorDisplayStyleShiftDown,
    FractionNumeratorGapMin,
    FractionNumDisplayStyleGapMin,
    FractionRuleThickness,
    FractionDenominatorGapMin,
    FractionDenomDisplayStyleGapMin,
    SkewedFractionHorizontalGap,
    SkewedFractionVerticalGap,
    OverbarVerticalGap,
    OverbarRuleThickness,
    OverbarExtraAscender,
    UnderbarVerticalGap,
    UnderbarRuleThickness,
    UnderbarExtraDescender,
    RadicalVerticalGap,
    RadicalDisplayStyleVerticalGap,
    RadicalRuleThickness,
    RadicalExtraAscender,
    RadicalKernBeforeDegree,
    RadicalKernAfterDegree,
    RadicalDegreeBottomRaisePercent,
    count
};

// Design units, y upwards from the baseline.
struct GlyphMetrics {
    double advance = 0;
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double italic = 0;
    std::optional<double> topAccent;
};

struct GlyphVariant {
    quint32 glyph = 0;
    double advance = 0;
};

struct GlyphPart {
    quint32 glyph = 0;
    double startConnector = 0;
    double endConnector = 0;
    double fullAdvance = 0;
    bool extender = false;
};

// Bigger forms of a glyph along one direction, and the parts it is built from when none is big
// enough (bottom to top, or left to right).
struct GlyphConstruction {
    std::vector<GlyphVariant> variants;
    std::vector<GlyphPart> parts;
    double assemblyItalic = 0;
};

// One font and what has been asked of it.
class FontFace {
public:
    FontFace() = default;
    explicit FontFace(QRawFont reference);
    bool isValid() const { return reference_.isValid(); }
    double unitsPerEm() const { return unitsPerEm_; }
    quint32 glyphFor(char32_t codePoint);  // 0 when the font has none
    const GlyphMetrics &metrics(quint32 glyph);
    const QRawFont &rawFont(double pixelSize);

    std::unordered_map<quint32, double> italics;
    std::unordered_map<quint32, double> topAccents;

private:
    QRawFont reference_;
    double unitsPerEm_ = 1000;
    std::unordered_map<char32_t, quint32> glyphs_;
    std::unordered_map<quint32, GlyphMetrics> metrics_;
    std::map<double, QRawFont> sizes_;
};

class MathFont {
public:
    // The math font, found once; null (after one line to standard error) when it is missing or
    // its MATH table cannot be read.
    static MathFont *instance();

    double constant(Constant which) const { return constants_[static_cast<int>(which)]; }
    double unitsPerEm() const { return face.unitsPerEm(); }
    const GlyphConstruction *vertical(quint32 glyph) const;
    const GlyphConstruction *horizontal(quint32 glyph) const;
    double minConnectorOverlap() const { return minConnectorOverlap_; }

    FontFace face;
    FontFace fallback;

    // Reads a MATH table; throws std::runtime_error when it is malformed. Public for tests.
    void readMathTable(const QByteArray &table);

private:
    std::array<double, static_cast<int>(Constant::count)> constants_{};
    double minConnectorOverlap_ = 0;
    std::unordered_map<quint32, GlyphConstruction> vertical_;
    std::unordered_map<quint32, GlyphConstruction> horizontal_;
};

}  // namespace tex::detail
