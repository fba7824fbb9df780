/*
 * Loads one OpenType math font, parses its MATH table into lookup maps, and answers glyph, metric
 * and stretch queries in design units. MathFont::instance drives the load: it finds a font, has
 * readMathTable fill the constants, constructions and per-glyph corrections through the
 * bounds-checked Reader, then builds the main and fallback faces. A malformed table surfaces as an
 * exception, which instance turns into a message and a null result. After that, FontFace works
 * lazily, caching glyph indexes, metrics and sized fonts on first request.
 */
#include "lib/tex/math_font.h"

#include <QFile>
#include <QFont>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <stdexcept>

namespace tex::detail {
namespace {

// Big-endian fields at offsets into the table; every read is checked against its end.
class Reader {
public:
    // Keeps only a reference, so the byte array must outlive the reader.
    explicit Reader(const QByteArray &bytes)
        : bytes_(bytes) {}
    quint16 u16(qsizetype offset) const {
        // A negative offset is rejected too, so an absent (-1) position passed on by mistake
        // throws instead of reading before the buffer.
        if (offset < 0 || offset + 2 > bytes_.size())
            throw std::runtime_error("MATH table: read past its end");
        const auto *data = reinterpret_cast<const uchar *>(bytes_.constData()) + offset;
        // Bytes 0x01 0xF4 give 256 + 244 = 500, whatever the host byte order.
        return static_cast<quint16>((data[0] << 8) | data[1]);
    }
    qint16 s16(qsizetype offset) const { return static_cast<qint16>(u16(offset)); }
    // An offset field relative to a base; zero means absent.
    qsizetype at(qsizetype base, qsizetype field) const {
        const quint16 value = u16(base + field);
        // With base 100 and a stored 20 the result is 120, an absolute position; -1 can't collide
        // with one, so callers test for a negative value.
        return value == 0 ? -1 : base + value;
    }

private:
    const QByteArray &bytes_;
};

// Returns glyph ids ordered by coverage index, so entry i belongs to record i of the parallel
// array. An absent coverage gives an empty list, which makes the callers' loops do nothing.
std::vector<quint32> readCoverage(const Reader &reader, qsizetype offset) {
    std::vector<quint32> glyphs;
    if (offset < 0)
        return glyphs;
    const quint16 format = reader.u16(offset);
    if (format == 1) {
        const quint16 count = reader.u16(offset + 2);
        glyphs.reserve(count);
        for (int i = 0; i < count; ++i)
            glyphs.push_back(reader.u16(offset + 4 + 2 * i));
    } else if (format == 2) {
        const quint16 ranges = reader.u16(offset + 2);
        for (int i = 0; i < ranges; ++i) {
            const qsizetype record = offset + 4 + 6 * i;
            const quint16 start = reader.u16(record);
            const quint16 end = reader.u16(record + 2);
            const quint16 startIndex = reader.u16(record + 4);
            if (end < start)
                throw std::runtime_error("MATH table: bad coverage range");
            // Indexes no range has reached are padded with glyph 0, keeping later glyphs at their
            // own index.
            if (glyphs.size() < startIndex)
                glyphs.resize(startIndex, 0);
            // The counter is wider than the 16-bit ids: with end at 65535, a 16-bit counter would
            // wrap to 0 and never leave the loop.
            for (quint32 glyph = start; glyph <= end; ++glyph) {
                // A range of glyphs 10 to 12 with startIndex 3 fills entries 3, 4 and 5.
                const std::size_t index = startIndex + (glyph - start);
                if (glyphs.size() <= index)
                    glyphs.resize(index + 1, 0);
                glyphs[index] = glyph;
            }
        }
    } else {
        throw std::runtime_error("MATH table: unknown coverage format");
    }
    return glyphs;
}

// A coverage and a parallel array of MathValueRecords (value, device offset).
void readValueTable(const Reader &reader, qsizetype offset,
                    std::unordered_map<quint32, double> &into) {
    if (offset < 0)
        return;
    const auto glyphs = readCoverage(reader, reader.at(offset, 0));
    const quint16 count = reader.u16(offset + 2);
    // Stops at the shorter of the two lists, so a count that disagrees with the coverage can't
    // index past the glyphs. Records are four bytes apart; the device offset in the second half is
    // skipped.
    for (int i = 0; i < count && i < static_cast<int>(glyphs.size()); ++i)
        into[glyphs[i]] = reader.s16(offset + 4 + 4 * i);
}

// Reads the ready-made larger glyphs, each with its advance, and the optional recipe for
// assembling one from parts. Without an assembly the parts list stays empty.
GlyphConstruction readConstruction(const Reader &reader, qsizetype offset) {
    GlyphConstruction construction;
    const qsizetype assembly = reader.at(offset, 0);
    const quint16 variants = reader.u16(offset + 2);
    for (int i = 0; i < variants; ++i)
        construction.variants.push_back(
            {reader.u16(offset + 4 + 4 * i), static_cast<double>(reader.u16(offset + 6 + 4 * i))});
    if (assembly >= 0) {
        construction.assemblyItalic = reader.s16(assembly);
        const quint16 parts = reader.u16(assembly + 4);
        for (int i = 0; i < parts; ++i) {
            // The italic correction takes four bytes and the part count two, so parts start at 6.
            // Each is ten bytes: glyph, start connector, end connector, full advance, and flags
            // whose lowest bit marks a repeatable extender.
            const qsizetype record = assembly + 6 + 10 * i;
            construction.parts.push_back(
                {reader.u16(record), static_cast<double>(reader.u16(record + 2)),
                 static_cast<double>(reader.u16(record + 4)),
                 static_cast<double>(reader.u16(record + 6)), (reader.u16(record + 8) & 1) != 0});
        }
    }
    return construction;
}

void readConstructions(const Reader &reader, qsizetype variantsTable, qsizetype coverage, int count,
                       qsizetype firstOffsetField,
                       std::unordered_map<quint32, GlyphConstruction> &into) {
    const auto glyphs = readCoverage(reader, coverage);
    for (int i = 0; i < count && i < static_cast<int>(glyphs.size()); ++i) {
        // Construction offsets count from the start of the variants table, not from the offset
        // array. A zero entry leaves the glyph out of the map.
        const qsizetype construction = reader.at(variantsTable, firstOffsetField + 2 * i);
        if (construction >= 0)
            into[glyphs[i]] = readConstruction(reader, construction);
    }
}

QRawFont findMathFont() {
    QFont font(QStringLiteral("Latin Modern Math"));
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    // Qt may substitute another family when the requested one isn't installed, so the name is
    // checked as well as the table. Otherwise the font file is tried, and an invalid font reports
    // failure.
    if (raw.isValid() && raw.familyName() == QStringLiteral("Latin Modern Math") &&
        !raw.fontTable("MATH").isEmpty())
        return raw;
    const QString path =
        QStringLiteral("/usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf");
    if (QFile::exists(path)) {
        QRawFont file(path, 1000, QFont::PreferNoHinting);
        if (file.isValid() && !file.fontTable("MATH").isEmpty())
            return file;
    }
    return {};
}

QRawFont findFallbackFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(font);
}

}  // namespace

FontFace::FontFace(QRawFont reference)
    : reference_(std::move(reference)) {
    // An invalid font has no usable em size; 1000 keeps the value positive.
    unitsPerEm_ = reference_.unitsPerEm() > 0 ? reference_.unitsPerEm() : 1000;
    // Metrics are read at one pixel per design unit.
    reference_.setPixelSize(unitsPerEm_);
}

// Returns 0, the missing-glyph index, when the font is invalid or the character doesn't map to
// exactly one glyph. Such misses are cached as well.
quint32 FontFace::glyphFor(char32_t codePoint) {
    const auto found = glyphs_.find(codePoint);
    if (found != glyphs_.end())
        return found->second;
    quint32 glyph = 0;
    if (reference_.isValid()) {
        const QList<quint32> indexes =
            reference_.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
        if (indexes.size() == 1)
            glyph = indexes.front();
    }
    // Texts may hold any character; a bounded cache keeps memory flat.
    if (glyphs_.size() >= 65536)
        glyphs_.clear();
    glyphs_.emplace(codePoint, glyph);
    return glyph;
}

// The italics and topAccents maps must be filled before a glyph is first asked for, because the
// result is cached with whatever they held then.
const GlyphMetrics &FontFace::metrics(quint32 glyph) {
    const auto found = metrics_.find(glyph);
    if (found != metrics_.end())
        return found->second;
    GlyphMetrics metrics;
    if (reference_.isValid()) {
        const QList<QPointF> advances =
            reference_.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
        if (!advances.isEmpty())
            metrics.advance = advances.front().x();
        const QRectF box = reference_.pathForGlyph(glyph).boundingRect();
        metrics.left = box.left();
        metrics.right = box.right();
        // Qt's y axis points down, so signs flip to make heights above the baseline positive: a
        // box from -700 to 200 gives top 700 and bottom -200.
        metrics.top = -box.top();
        metrics.bottom = -box.bottom();
    }
    if (const auto italic = italics.find(glyph); italic != italics.end())
        metrics.italic = italic->second;
    if (const auto accent = topAccents.find(glyph); accent != topAccents.end())
        metrics.topAccent = accent->second;
    return metrics_.emplace(glyph, metrics).first->second;
}

// The returned reference lasts only until a later call clears the cache, so copy the font to keep
// it longer.
const QRawFont &FontFace::rawFont(double pixelSize) {
    const auto found = sizes_.find(pixelSize);
    if (found != sizes_.end())
        return found->second;
    // Sizes come from callers (sliders among them); a bounded cache keeps memory flat.
    if (sizes_.size() >= 64)
        sizes_.clear();
    QRawFont sized = reference_;
    sized.setPixelSize(pixelSize);
    return sizes_.emplace(pixelSize, std::move(sized)).first->second;
}

void MathFont::readMathTable(const QByteArray &table) {
    const Reader reader(table);
    if (reader.u16(0) != 1)
        throw std::runtime_error("MATH table: unknown version");
    const qsizetype constants = reader.at(0, 4);
    const qsizetype glyphInfo = reader.at(0, 6);
    const qsizetype variants = reader.at(0, 8);
    if (constants < 0)
        throw std::runtime_error("MATH table: no constants");
    // Five constants aren't value records: the four plain 16-bit fields before them and the
    // percentage after them.
    constexpr int valueRecords = static_cast<int>(Constant::count) - 5;
    // The first two fields are signed, the next two unsigned. They fill 8 bytes, which is where
    // the value records begin.
    for (int i = 0; i < 4; ++i)
        constants_[i] = i < 2 ? reader.s16(constants + 2 * i) : reader.u16(constants + 2 * i);
    for (int i = 0; i < valueRecords; ++i)
        constants_[4 + i] = reader.s16(constants + 8 + 4 * i);
    constants_[static_cast<int>(Constant::RadicalDegreeBottomRaisePercent)] =
        reader.s16(constants + 8 + 4 * valueRecords);
    if (glyphInfo >= 0) {
        readValueTable(reader, reader.at(glyphInfo, 0), face.italics);
        readValueTable(reader, reader.at(glyphInfo, 2), face.topAccents);
    }
    if (variants >= 0) {
        minConnectorOverlap_ = reader.u16(variants);
        const quint16 verticalCount = reader.u16(variants + 6);
        const quint16 horizontalCount = reader.u16(variants + 8);
        readConstructions(reader, variants, reader.at(variants, 2), verticalCount, 10, vertical_);
        // The horizontal offsets follow the vertical ones, two bytes each: with 3 vertical
        // constructions they start at 10 + 6 = 16.
        readConstructions(reader, variants, reader.at(variants, 4), horizontalCount,
                          10 + 2 * verticalCount, horizontal_);
    }
}

// Null means the font lists no vertical construction for this glyph. The pointer refers into the
// map, so it must not outlive this object.
const GlyphConstruction *MathFont::vertical(quint32 glyph) const {
    const auto found = vertical_.find(glyph);
    return found == vertical_.end() ? nullptr : &found->second;
}

const GlyphConstruction *MathFont::horizontal(quint32 glyph) const {
    const auto found = horizontal_.find(glyph);
    return found == horizontal_.end() ? nullptr : &found->second;
}

MathFont *MathFont::instance() {
    // The initializer runs once, even with concurrent first callers. A failure is remembered too:
    // later calls return null without searching again. On success the object is kept for the life
    // of the process.
    static MathFont *const font = []() -> MathFont * {
        QRawFont raw = findMathFont();
        if (!raw.isValid()) {
            std::fputs("[tex] Latin Modern Math not found: formulas cannot be laid out\n", stderr);
            return nullptr;
        }
        auto *created = new MathFont;
        try {
            created->readMathTable(raw.fontTable("MATH"));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "[tex] Latin Modern Math unusable: %s\n", error.what());
            delete created;
            return nullptr;
        }
        // The italic corrections and accent points were read into the face before it existed;
        // keep them across its construction.
        auto italics = std::move(created->face.italics);
        auto accents = std::move(created->face.topAccents);
        // Assigning a new face replaces its maps as well, hence the moves around it. The raw font
        // is given away only here, after its table has been read.
        created->face = FontFace(std::move(raw));
        created->face.italics = std::move(italics);
        created->face.topAccents = std::move(accents);
        created->fallback = FontFace(findFallbackFont());
        return created;
    }();
    return font;
}

}  // namespace tex::detail
