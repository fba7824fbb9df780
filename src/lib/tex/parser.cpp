// The LaTeX reader: a recursive descent whose every nested level passes one depth guard, so that
// neither the parser nor the layout that walks its tree can go deeper than maxNestingDepth.

#include "lib/tex/symbols.h"
#include "lib/tex/tex.h"

#include <QHash>

namespace tex {

// Turns a LaTeX string into a tree of shared Node objects in one left-to-right pass over a single
// cursor, with no separate token stage. A row reads one item after another; an item is an atom
// with its scripts, and an atom may be a command that reads arguments, groups or further rows of
// its own. A row stops in front of its closer without consuming it, so whoever opened the
// construct must check for the right closer and step over it. Problems leave as TexError with an
// offset into the source, and the caller then gets no partial tree.
TexError::TexError(int position, const QString &message)
    : std::runtime_error(message.toStdString())
    , position_(position)
    , message_(message) {}

namespace {

using detail::namedSymbol;
using NodePtr = std::shared_ptr<const Node>;

// The node comes back mutable so that the caller can fill it in; once it is handed on as a NodePtr
// it is const, and later changes need a copy.
std::shared_ptr<Node> makeNode(NodeKind kind, int position) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->position = position;
    return node;
}

// A code point above U+FFFF becomes a surrogate pair, so the text of a one-symbol node can have
// size 2.
QString fromCodePoint(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

// ASCII letters only, which decides where a command name ends: \alpha2 is the command alpha
// followed by the digit 2.
bool isLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Good for one parse: pos_ and depth_ start at zero and are never reset. Methods that read a
// construct expect pos_ at its first character, except those given a start, which are called once
// the command name has been read.
class Parser {
public:
    explicit Parser(const QString &source)
        : source_(source) {}

    NodePtr parseAll() {
        auto row = parseRow(false);
        if (pos_ < source_.size()) {
            if (source_[pos_] == u'}')
                throw TexError(pos_, QStringLiteral("unbalanced brace: } without {"));
            if (startsWith(u"\\right"))
                throw TexError(pos_, QStringLiteral("\\right without \\left"));
            if (startsWith(u"\\end"))
                throw TexError(pos_, QStringLiteral("\\end without \\begin"));
            throw TexError(pos_, QStringLiteral("unexpected character"));
        }
        return row;
    }

private:
    // Every nested row or argument passes here.
    class Deeper {
    public:
        Deeper(Parser &parser, int position)
            : parser_(parser) {
            // The count goes up before the test, so a depth equal to maxNestingDepth still passes
            // and the next level throws. When the constructor throws, the destructor does not run
            // and depth_ stays raised, which is harmless because the exception also ends the
            // parse.
            if (++parser_.depth_ > maxNestingDepth)
                throw TexError(position, QStringLiteral("formula nested too deeply"));
        }
        // Lowers the depth at the end of the scope, so siblings do not add up: {a}{b} reaches the
        // same depth as {a}.
        ~Deeper() { --parser_.depth_; }
        Deeper(const Deeper &) = delete;
        Deeper &operator=(const Deeper &) = delete;

    private:
        Parser &parser_;
    };

    bool atEnd() const { return pos_ >= source_.size(); }
    // At the end this gives a null QChar, which equals none of the characters the callers compare
    // with, so they can test peek() without asking atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : source_[pos_]; }
    // Compares plain text, so \rightarrow also starts with \right. Use atCommand where the whole
    // name matters.
    bool startsWith(QStringView prefix) const {
        return QStringView(source_).mid(pos_).startsWith(prefix);
    }
    // A command at the position: \name with letters, or \ and one other character.
    bool atCommand(QStringView name) const {
        if (!startsWith(u"\\") || !QStringView(source_).mid(pos_ + 1).startsWith(name))
            return false;
        const qsizetype after = pos_ + 1 + name.size();
        // A name made of letters must not run on into another letter: \right matches before ) but
        // not in \rightarrow. A name that ends in another character needs no such check.
        return !isLetter(name.back()) || after >= source_.size() || !isLetter(source_[after]);
    }

    void skipSpaces() {
        while (!atEnd() && source_[pos_].isSpace())
            ++pos_;
    }

    // Needs at least one character left. Advances by two for a surrogate pair and by one
    // otherwise; an unpaired surrogate is returned as it is.
    char32_t readCodePoint() {
        const QChar first = source_[pos_++];
        if (first.isHighSurrogate() && !atEnd() && source_[pos_].isLowSurrogate())
            return QChar::surrogateToUcs4(first, source_[pos_++]);
        return first.unicode();
    }

    // After a backslash: the letters of a name, or one other character.
    QString readCommandName() {
        const int start = pos_;
        // start is already past the backslash, so start - 1 makes the error point at the backslash
        // itself.
        if (atEnd())
            throw TexError(start - 1, QStringLiteral("a lone backslash"));
        // A name that is not letters is exactly one code point, so \{ gives "{" and a backslash
        // before a space gives " ".
        if (!isLetter(source_[pos_])) {
            readCodePoint();
            return source_.mid(start, pos_ - start);
        }
        while (!atEnd() && isLetter(source_[pos_]))
            ++pos_;
        return source_.mid(start, pos_ - start);
    }

    // Only looks and never advances, because the closer belongs to whoever opened the construct.
    bool atRowEnd(bool inArray) const {
        if (atEnd())
            return true;
        const QChar c = source_[pos_];
        if (c == u'}')
            return true;
        // Outside an array cell these two do not end the row; parseRow then finds them still in
        // front of it and reports them as errors.
        if (c == u'&' || startsWith(u"\\\\"))
            return inArray;
        return atCommand(u"right") || atCommand(u"end");
    }

    std::shared_ptr<Node> parseRow(bool inArray) {
        auto row = makeNode(NodeKind::row, pos_);
        for (;;) {
            skipSpaces();
            if (atRowEnd(inArray))
                break;
            if (peek() == u'&')
                throw TexError(pos_, QStringLiteral("& outside an environment"));
            if (startsWith(u"\\\\"))
                throw TexError(pos_, QStringLiteral("\\\\ outside an environment"));
            // Caught here rather than in parseCommand because the switch form needs inArray: in a
            // cell, \color{red} a & b must stop colouring at the &.
            if (atCommand(u"color")) {
                auto colored = parseColor(inArray);
                row->children.push_back(colored);
                continue;
            }
            if (const QString style = styleSwitch(); !style.isEmpty()) {
                // A style switch applies to the rest of the group.
                const int start = pos_;
                // One for the backslash plus the name, so \textstyle advances by 10.
                pos_ += 1 + style.size();
                Deeper deeper(*this, start);
                auto node = makeNode(NodeKind::font, start);
                node->text = style;
                // The nested row runs up to the same closer that ends this one, so the next pass
                // of the loop breaks there. Each further switch in the group nests one level
                // deeper, which is why the guard is needed here too.
                node->children.push_back(parseRow(inArray));
                row->children.push_back(node);
                continue;
            }
            row->children.push_back(parseScripted());
        }
        return row;
    }

    // Returns the name without its backslash, or an empty string when no switch follows. The order
    // of the names does not matter, since atCommand matches whole names.
    QString styleSwitch() const {
        for (const auto *name :
             {u"displaystyle", u"textstyle", u"scriptstyle", u"scriptscriptstyle"})
            if (atCommand(name))
                return QString::fromUtf16(name);
        return {};
    }

    // Tells whether \limits and \nolimits may follow. Function names and large symbols are
    // bigOperator nodes, while \operatorname gives a font node of class op, hence the second test.
    static bool isOperator(const Node &node) {
        return node.kind == NodeKind::bigOperator ||
               (node.kind == NodeKind::font && node.atomClass == AtomClass::op);
    }

    // An atom and the scripts that follow it.
    NodePtr parseScripted() {
        const int start = pos_;
        NodePtr nucleus;
        if (peek() != u'^' && peek() != u'_')
            nucleus = parseAtom();
        else
            nucleus = makeNode(NodeKind::row, start);
        std::shared_ptr<Node> limitsChanged;
        for (;;) {
            skipSpaces();
            if (isOperator(*nucleus) && (atCommand(u"limits") || atCommand(u"nolimits"))) {
                const bool above = atCommand(u"limits");
                // The lengths of \limits and \nolimits with their backslash.
                pos_ += above ? 7 : 9;
                // The nucleus is shared as const, so the change goes into a copy, which still
                // shares the children. When several switches follow each other, the last one wins.
                auto changed = std::make_shared<Node>(*nucleus);
                changed->limits = above ? Limits::above : Limits::side;
                nucleus = changed;
                continue;
            }
            break;
        }
        NodePtr sub;
        NodePtr sup;
        std::shared_ptr<Node> primes;
        for (;;) {
            skipSpaces();
            const QChar c = peek();
            if (c == u'^' || c == u'_') {
                const int at = pos_;
                ++pos_;
                // Subscript and superscript may come in either order, once each. Primes take the
                // superscript's place, so x'^2 is refused here and x^2' in the branch below.
                NodePtr &slot = c == u'^' ? sup : sub;
                if (slot || (c == u'^' && primes))
                    throw TexError(at, c == u'^' ? QStringLiteral("double superscript")
                                                 : QStringLiteral("double subscript"));
                // Takes one token or one group: x^12 raises only the 1, and the 2 becomes the next
                // item of the row.
                slot = parseArgument();
            } else if (c == u'\'') {
                if (sup)
                    throw TexError(pos_, QStringLiteral("double superscript"));
                // Primes gather in one row, even across a subscript: x'_1' ends with two U+2032
                // symbols as its superscript.
                if (!primes)
                    primes = makeNode(NodeKind::row, pos_);
                auto prime = makeNode(NodeKind::symbol, pos_);
                prime->text = fromCodePoint(0x2032);
                primes->children.push_back(prime);
                ++pos_;
            } else {
                break;
            }
        }
        // sup is still empty here, because both ways of mixing primes with ^ have thrown above.
        if (primes)
            sup = primes;
        if (!sub && !sup)
            return nucleus;
        auto scripts = makeNode(NodeKind::scripts, start);
        // The scripted atom keeps the class of its nucleus, so a relation with a script still
        // counts as a relation.
        scripts->atomClass = nucleus->atomClass;
        // Three slots in a fixed order, with null for a missing script: x^2 gives x, null, 2.
        scripts->children = {nucleus, sub, sup};
        return scripts;
    }

    // A braced group or a single token, as the argument of a command or a script.
    NodePtr parseArgument() {
        skipSpaces();
        const int start = pos_;
        if (atEnd())
            throw TexError(start, QStringLiteral("missing argument"));
        const QChar c = peek();
        // parseGroup has its own depth guard, so a braced argument counts as one level and not
        // two.
        if (c == u'{')
            return parseGroup();
        // A single token can still nest, because a command reads its own argument: \sqrt\sqrt\sqrt
        // x goes down one level per root.
        Deeper deeper(*this, start);
        // Without this test parseAtom would take a stray }, &, ^ or _ for an ordinary symbol.
        if (c == u'}' || c == u'&' || c == u'^' || c == u'_' || startsWith(u"\\\\") ||
            atCommand(u"right") || atCommand(u"end"))
            throw TexError(start, QStringLiteral("missing argument"));
        // Reads an atom without its scripts, so \frac12 is one over two, and in \sqrt x^2 the
        // exponent belongs to the whole root.
        return parseAtom();
    }

    std::shared_ptr<Node> parseGroup() {
        const int open = pos_;
        // Taken before the brace is stepped over, so that an error about depth points at the
        // brace.
        Deeper deeper(*this, open);
        ++pos_;
        auto row = parseRow(false);
        // The row ended without its brace: at the end of the source, at \right or, as the only
        // case left, at \end.
        if (peek() != u'}') {
            if (atEnd())
                throw TexError(open, QStringLiteral("unbalanced brace: { without }"));
            if (atCommand(u"right"))
                throw TexError(pos_, QStringLiteral("\\right without \\left"));
            throw TexError(pos_, QStringLiteral("\\end without \\begin"));
        }
        ++pos_;
        // parseRow recorded the offset after the brace; the group should begin at the brace
        // itself.
        row->position = open;
        return row;
    }

    // The raw text of a braced argument (\text, \operatorname's fallback, colour names).
    QString parseRawArgument(int &bodyStart) {
        skipSpaces();
        if (peek() != u'{')
            throw TexError(pos_, QStringLiteral("expected {"));
        const int open = pos_++;
        // Lets the caller point an error at the name inside the braces rather than at the command.
        bodyStart = pos_;
        QString text;
        int depth = 1;
        while (!atEnd()) {
            const QChar c = source_[pos_];
            if (c == u'\\' && pos_ + 1 < source_.size()) {
                // An escaped brace is text and does not count towards the depth. A backslash
                // before a character not listed here stays in the text, so \alpha is kept as
                // written.
                const QChar next = source_[pos_ + 1];
                if (next == u'{' || next == u'}' || next == u'\\' || next == u'$' || next == u'%' ||
                    next == u'&' || next == u'#' || next == u'_' || next == u' ') {
                    // A double backslash becomes a line break; the other escapes leave just the
                    // escaped character.
                    text.append(next == u'\\' ? QChar(u'\n') : next);
                    pos_ += 2;
                    continue;
                }
            }
            if (c == u'{') {
                // This loop does not recurse, but it keeps to the same limit. Inner braces are
                // counted and dropped from the result: {a{b}c} gives abc.
                if (++depth > maxNestingDepth)
                    throw TexError(pos_, QStringLiteral("formula nested too deeply"));
            } else if (c == u'}' && --depth == 0) {
                ++pos_;
                return text;
            }
            if (c != u'{' && c != u'}')
                text.append(c);
            ++pos_;
        }
        throw TexError(open, QStringLiteral("unbalanced brace: { without }"));
    }

    // Expects pos_ at the backslash of \color. The result has one child, a row, in both forms.
    NodePtr parseColor(bool inArray) {
        const int start = pos_;
        // The length of \color with its backslash.
        pos_ += 6;
        int nameStart = 0;
        const QString name = parseRawArgument(nameStart).trimmed();
        QColor color = QColor::fromString(name);
        if (!color.isValid())
            throw TexError(nameStart, QStringLiteral("unknown colour: %1").arg(name));
        auto node = makeNode(NodeKind::color, start);
        node->color = color;
        skipSpaces();
        // With a group only that group is coloured: in \color{red}{a}b the b keeps its colour,
        // while \color{red} a b colours both.
        if (peek() == u'{') {
            node->children.push_back(parseGroup());
        } else {
            // The switch form colours the rest of the group.
            Deeper deeper(*this, start);
            node->children.push_back(parseRow(inArray));
        }
        return node;
    }

    // For a big operator the class passed in is ignored and op is used instead. Integrals keep
    // their limits at the side; other big operators leave the choice to the layout.
    std::shared_ptr<Node> symbolNode(char32_t codePoint, AtomClass atomClass, int start) {
        const bool big = detail::isBigOperator(codePoint);
        auto node = makeNode(big ? NodeKind::bigOperator : NodeKind::symbol, start);
        node->text = fromCodePoint(codePoint);
        node->atomClass = big ? AtomClass::op : atomClass;
        if (big)
            node->limits = detail::isIntegral(codePoint) ? Limits::side : Limits::automatic;
        return node;
    }

    // Must not be called at the end of the source, since readCodePoint reads without checking.
    NodePtr parseAtom() {
        const int start = pos_;
        const QChar c = peek();
        if (c == u'{')
            return parseGroup();
        if (c == u'\\')
            return parseCommand();
        char32_t codePoint = readCodePoint();
        // The ASCII hyphen and asterisk become the mathematical minus and asterisk operator before
        // the class is looked up, so both the class and the glyph are those of the operator.
        if (codePoint == '-')
            codePoint = 0x2212;
        else if (codePoint == '*')
            codePoint = 0x2217;
        if (codePoint == '~') {
            auto space = makeNode(NodeKind::space, start);
            space->amount = 6;
            return space;
        }
        if (codePoint == '#' || codePoint == '$' || codePoint == '%')
            throw TexError(start, QStringLiteral("unexpected character"));
        return symbolNode(codePoint, detail::classOf(codePoint), start);
    }

    // Returns 0 for the dot, which stands for no delimiter; callers turn that into an empty
    // string. The parameter serves only the error messages.
    char32_t parseDelimiter(const QString &after) {
        skipSpaces();
        const int start = pos_;
        if (atEnd())
            throw TexError(start, QStringLiteral("missing delimiter after %1").arg(after));
        if (peek() == u'\\') {
            ++pos_;
            const QString name = readCommandName();
            // Zero from the table means the name is unknown, so it falls through to the error and
            // is not mistaken for the dot.
            if (const char32_t named = detail::namedDelimiter(name))
                return named;
            throw TexError(start, QStringLiteral("not a delimiter: \\%1").arg(name));
        }
        const char32_t codePoint = readCodePoint();
        if (codePoint == '.')
            return 0;
        if (detail::isDelimiterCharacter(codePoint))
            return codePoint;
        throw TexError(start, QStringLiteral("not a delimiter after %1").arg(after));
    }

    NodePtr parseLeftRight(int start) {
        Deeper deeper(*this, start);
        const char32_t left = parseDelimiter(QStringLiteral("\\left"));
        auto body = parseRow(false);
        // An inner \left has already consumed its own \right, so one found here belongs to this
        // pair. A }, an \end or the end of the source is reported at the opening \left.
        if (!atCommand(u"right"))
            throw TexError(start, QStringLiteral("\\left without \\right"));
        // The length of \right with its backslash; the delimiter follows it directly or after
        // spaces.
        pos_ += 6;
        const char32_t right = parseDelimiter(QStringLiteral("\\right"));
        auto node = makeNode(NodeKind::delimited, start);
        node->atomClass = AtomClass::inner;
        node->left = left ? fromCodePoint(left) : QString();
        node->right = right ? fromCodePoint(right) : QString();
        node->children.push_back(body);
        return node;
    }

    NodePtr parseEnvironment(int start) {
        Deeper deeper(*this, start);
        int nameStart = 0;
        const QString name = parseRawArgument(nameStart);
        static const QStringList known = {
            QStringLiteral("matrix"),  QStringLiteral("pmatrix"),  QStringLiteral("bmatrix"),
            QStringLiteral("Bmatrix"), QStringLiteral("vmatrix"),  QStringLiteral("Vmatrix"),
            QStringLiteral("cases"),   QStringLiteral("aligned"),  QStringLiteral("align"),
            QStringLiteral("align*"),  QStringLiteral("gathered"), QStringLiteral("array")};
        // The match is exact: spaces inside the braces make the name unknown.
        if (!known.contains(name))
            throw TexError(nameStart, QStringLiteral("unknown environment: %1").arg(name));
        if (name == u"array") {
            // The column layout ({cc}, {lr}) is read and ignored: cells are centred.
            int specStart = 0;
            parseRawArgument(specStart);
        }
        auto array = makeNode(NodeKind::array, start);
        // align, align* and aligned become one kind for the layout. The name as written is kept
        // for comparison with \end.
        array->text = name.startsWith(u"align") ? QStringLiteral("aligned") : name;
        std::vector<std::vector<NodePtr>> rows(1);
        qsizetype cells = 0;
        for (;;) {
            // Counts cells as they are read, empty ones included, so a huge table stops early
            // instead of after it has been built.
            if (++cells > maxArrayCells)
                throw TexError(pos_, QStringLiteral("too many cells"));
            rows.back().push_back(parseRow(true));
            if (atEnd())
                throw TexError(start, QStringLiteral("\\begin{%1} without \\end").arg(name));
            if (peek() == u'&') {
                ++pos_;
                continue;
            }
            if (startsWith(u"\\\\")) {
                pos_ += 2;
                rows.emplace_back();
                continue;
            }
            if (peek() == u'}')
                throw TexError(pos_, QStringLiteral("unbalanced brace: } without {"));
            if (atCommand(u"right"))
                throw TexError(pos_, QStringLiteral("\\right without \\left"));
            break;  // \end
        }
        const int endAt = pos_;
        // The length of \end with its backslash.
        pos_ += 4;
        int endNameStart = 0;
        const QString endName = parseRawArgument(endNameStart);
        if (endName != name)
            throw TexError(endAt,
                           QStringLiteral("\\begin{%1} ended by \\end{%2}").arg(name, endName));
        // A final \\ opens no row.
        if (rows.size() > 1 && rows.back().size() == 1 && rows.back().front()->children.empty())
            rows.pop_back();
        int columns = 0;
        for (const auto &row : rows)
            columns = std::max(columns, static_cast<int>(row.size()));
        array->rows = static_cast<int>(rows.size());
        array->cols = columns;
        // The count in the loop does not cover padding: one row of 100 cells and 99 rows of one
        // are 199 cells read but a grid of 10000. The cast keeps the product from overflowing an
        // int.
        if (static_cast<qsizetype>(array->rows) * columns > maxArrayCells)
            throw TexError(start, QStringLiteral("too many cells"));
        for (auto &row : rows) {
            for (auto &cell : row)
                array->children.push_back(std::move(cell));
            for (int c = static_cast<int>(row.size()); c < columns; ++c)
                array->children.push_back(makeNode(NodeKind::row, endAt));
        }
        QString left;
        QString right;
        if (name == u"pmatrix")
            left = QStringLiteral("("), right = QStringLiteral(")");
        else if (name == u"bmatrix")
            left = QStringLiteral("["), right = QStringLiteral("]");
        else if (name == u"Bmatrix")
            left = QStringLiteral("{"), right = QStringLiteral("}");
        else if (name == u"vmatrix")
            left = right = QStringLiteral("|");
        else if (name == u"Vmatrix")
            left = right = fromCodePoint(0x2016);
        else if (name == u"cases")
            left = QStringLiteral("{");
        // Environments without fences return the bare array; cases has only a left fence and so
        // goes on.
        if (left.isEmpty() && right.isEmpty())
            return array;
        auto delimited = makeNode(NodeKind::delimited, start);
        delimited->atomClass = AtomClass::inner;
        delimited->left = left;
        delimited->right = right;
        // The array is wrapped in a row so that the node has the same shape as one made by \left
        // and \right.
        auto body = makeNode(NodeKind::row, start);
        body->children.push_back(array);
        delimited->children.push_back(body);
        return delimited;
    }

    // The tables of spaces, symbols, functions and accents are asked first, so a name added to one
    // of them hides a branch of the same name further down.
    NodePtr parseCommand() {
        const int start = pos_;
        ++pos_;
        const QString name = readCommandName();
        if (const auto space = detail::namedSpace(name)) {
            auto node = makeNode(NodeKind::space, start);
            node->amount = *space;
            return node;
        }
        if (const auto symbol = namedSymbol(name))
            return symbolNode(symbol->codePoint, symbol->atomClass, start);
        if (const auto function = detail::functionName(name)) {
            auto node = makeNode(NodeKind::bigOperator, start);
            node->text = name;
            node->atomClass = AtomClass::op;
            // Functions that take limits leave their placement to the layout; the others keep
            // their scripts at the side.
            node->limits = function->limits ? Limits::automatic : Limits::side;
            return node;
        }
        if (const auto accent = detail::namedAccent(name)) {
            auto node = makeNode(NodeKind::accent, start);
            // A code point of 0 in the table gives an accent with empty text.
            node->text = accent->codePoint ? fromCodePoint(accent->codePoint) : QString();
            node->hasRule = accent->wide;  // wide accents stretch over their base
            node->children.push_back(parseArgument());
            return node;
        }
        if (name == u"frac" || name == u"dfrac" || name == u"tfrac" || name == u"binom" ||
            name == u"dbinom" || name == u"tbinom" || name == u"cfrac") {
            auto node = makeNode(NodeKind::fraction, start);
            node->atomClass = AtomClass::inner;
            // The binom forms are fractions without a rule.
            node->hasRule = !name.endsWith(u"binom");
            // The first letter picks the style: dfrac and dbinom force display, tfrac and tbinom
            // force text. cfrac also forces display, and frac and binom force neither.
            node->forceDisplay = name.startsWith(u'd') || name == u"cfrac";
            node->forceText = name.startsWith(u't');
            node->children.push_back(parseArgument());
            node->children.push_back(parseArgument());
            return node;
        }
        if (name == u"sqrt") {
            auto node = makeNode(NodeKind::radical, start);
            skipSpaces();
            NodePtr degree;
            if (peek() == u'[') {
                // Covers the degree only; the guard is released before the radicand is read.
                Deeper deeper(*this, pos_);
                const int open = pos_++;
                auto row = makeNode(NodeKind::row, open);
                // A loop of its own instead of parseRow, because ] ends nothing in an ordinary
                // row. It is looked for between items, so a ] inside braces belongs to that group.
                for (;;) {
                    skipSpaces();
                    if (atEnd())
                        throw TexError(open, QStringLiteral("[ without ]"));
                    if (peek() == u']') {
                        ++pos_;
                        break;
                    }
                    if (atRowEnd(false))
                        throw TexError(open, QStringLiteral("[ without ]"));
                    row->children.push_back(parseScripted());
                }
                degree = row;
            }
            // The degree comes first in the source but is stored second: the first child is the
            // radicand, and a second one exists only when a degree was given.
            node->children.push_back(parseArgument());
            if (degree)
                node->children.push_back(degree);
            return node;
        }
        if (name == u"color") {
            // parseColor starts from the backslash, so the position goes back to it. A row catches
            // \color before it gets here; this path serves it as an argument or within the degree
            // of a root.
            pos_ = start;
            return parseColor(false);
        }
        if (name == u"left")
            return parseLeftRight(start);
        if (name == u"right")
            throw TexError(start, QStringLiteral("\\right without \\left"));
        if (name == u"begin")
            return parseEnvironment(start);
        if (name == u"end")
            throw TexError(start, QStringLiteral("\\end without \\begin"));
        if (name == u"text" || name == u"textrm" || name == u"mbox" || name == u"textnormal") {
            int bodyStart = 0;
            auto node = makeNode(NodeKind::text, start);
            // The body is not parsed as math, and its spaces are kept, unlike those between the
            // items of a row.
            node->text = parseRawArgument(bodyStart);
            return node;
        }
        if (name == u"operatorname" || name == u"mathrm" || name == u"mathbf" ||
            name == u"mathit" || name == u"boldsymbol" || name == u"bm" || name == u"mathsf" ||
            name == u"mathnormal" || name == u"mathbb" || name == u"mathcal") {
            auto node = makeNode(NodeKind::font, start);
            // Aliases are folded here, so the layout meets only one name for bold, upright and
            // italic.
            node->text = name == u"boldsymbol" || name == u"bm" ? QStringLiteral("mathbf")
                         : name == u"mathsf"                    ? QStringLiteral("mathrm")
                         : name == u"mathnormal"                ? QStringLiteral("mathit")
                                                                : name;
            if (name == u"operatorname") {
                // The class op is what lets isOperator accept \limits after this node.
                node->atomClass = AtomClass::op;
                node->limits = Limits::side;
                // \operatorname* puts its scripts above and below in display style.
                if (peek() == u'*') {
                    ++pos_;
                    node->limits = Limits::automatic;
                }
            }
            node->children.push_back(parseArgument());
            return node;
        }
        if (name == u"big" || name == u"Big" || name == u"bigg" || name == u"Bigg" ||
            name == u"bigl" || name == u"Bigl" || name == u"biggl" || name == u"Biggl" ||
            name == u"bigr" || name == u"Bigr" || name == u"biggr" || name == u"Biggr" ||
            name == u"bigm" || name == u"Bigm" || name == u"biggm" || name == u"Biggm") {
            // A delimiter of a fixed size, in steps of 0.6 em from 1.2 em.
            const QString base = name.endsWith(u'l') || name.endsWith(u'r') || name.endsWith(u'm')
                                     ? name.chopped(1)
                                     : name;
            // base is the name without its side letter; none of the four plain names ends in l, r
            // or m, so they stay whole. \Biggl( gives base Bigg, amount 3.0 and class open.
            auto node = makeNode(NodeKind::delimited, start);
            const char32_t delimiter = parseDelimiter(u'\\' + name);
            node->left = delimiter ? fromCodePoint(delimiter) : QString();
            node->amount = base == u"big"    ? 1.2
                           : base == u"Big"  ? 1.8
                           : base == u"bigg" ? 2.4
                                             : 3.0;
            // Without a side letter the delimiter keeps the class it has on its own.
            node->atomClass = name.endsWith(u'l')   ? AtomClass::open
                              : name.endsWith(u'r') ? AtomClass::close
                              : name.endsWith(u'm') ? AtomClass::rel
                                                    : detail::classOf(delimiter);
            return node;
        }
        if (name == u"overset" || name == u"underset" || name == u"stackrel") {
            auto node = makeNode(NodeKind::overUnder, start);
            // The source gives the mark before the base, so the two calls must stay in this order.
            NodePtr mark = parseArgument();
            NodePtr base = parseArgument();
            // The class of what is marked: {=} stays a relation.
            const Node *inner = base.get();
            // Looks through one pair of braces around a single item; a longer group keeps the
            // class of its row.
            if (inner->kind == NodeKind::row && inner->children.size() == 1)
                inner = inner->children.front().get();
            node->atomClass = name == u"stackrel" ? AtomClass::rel : inner->atomClass;
            if (name == u"underset")
                node->children = {base, nullptr, mark};
            else
                node->children = {base, mark, nullptr};
            return node;
        }
        if (name == u"not") {
            // A negated relation, where Unicode has one.
            skipSpaces();
            const int at = pos_;
            // Holds a command name without its backslash or one plain character, so \not\in looks
            // up "in" and \not= looks up "=". At the end of the source it stays empty, which is
            // not in the table and so gives the error.
            QString next;
            if (peek() == u'\\') {
                ++pos_;
                next = readCommandName();
            } else if (!atEnd()) {
                next = QString(source_[pos_++]);
            }
            static const QHash<QString, char32_t> negated = {
                {QStringLiteral("="), 0x2260},        {QStringLiteral("<"), 0x226E},
                {QStringLiteral(">"), 0x226F},        {QStringLiteral("in"), 0x2209},
                {QStringLiteral("le"), 0x2270},       {QStringLiteral("leq"), 0x2270},
                {QStringLiteral("ge"), 0x2271},       {QStringLiteral("geq"), 0x2271},
                {QStringLiteral("subset"), 0x2284},   {QStringLiteral("supset"), 0x2285},
                {QStringLiteral("subseteq"), 0x2288}, {QStringLiteral("supseteq"), 0x2289},
                {QStringLiteral("equiv"), 0x2262},    {QStringLiteral("sim"), 0x2241},
                {QStringLiteral("approx"), 0x2249},   {QStringLiteral("mid"), 0x2224},
                {QStringLiteral("parallel"), 0x2226}, {QStringLiteral("ni"), 0x220C},
                {QStringLiteral("exists"), 0x2204},
            };
            const auto found = negated.constFind(next);
            if (found == negated.constEnd())
                throw TexError(at, QStringLiteral("\\not cannot negate this"));
            // The negated "exists" is an ordinary symbol; the other entries are relations.
            return symbolNode(found.value(),
                              found.value() == 0x2204 ? AtomClass::ord : AtomClass::rel, start);
        }
        if (name == u"phantom") {
            auto node = makeNode(NodeKind::phantom, start);
            node->children.push_back(parseArgument());
            return node;
        }
        if (name == u"mathbin" || name == u"mathrel" || name == u"mathop" || name == u"mathord" ||
            name == u"mathopen" || name == u"mathclose" || name == u"mathpunct") {
            auto group = parseArgument();
            // The argument is shared as const, so the new class goes on a copy. Its kind and
            // children stay as they were.
            auto node = std::make_shared<Node>(*group);
            node->atomClass = name == u"mathbin"     ? AtomClass::bin
                              : name == u"mathrel"   ? AtomClass::rel
                              : name == u"mathop"    ? AtomClass::op
                              : name == u"mathopen"  ? AtomClass::open
                              : name == u"mathclose" ? AtomClass::close
                              : name == u"mathpunct" ? AtomClass::punct
                                                     : AtomClass::ord;
            return node;
        }
        throw TexError(start, QStringLiteral("unknown command: \\%1").arg(name));
    }

    // A reference, not a copy: the string must outlive the parser, which holds in parse(), where
    // both last for the call.
    const QString &source_;
    // An index into the string in UTF-16 units, the same unit as the positions in nodes and
    // errors.
    int pos_ = 0;
    int depth_ = 0;
};

}  // namespace

std::shared_ptr<const Node> parse(const QString &latex) {
    // Checked before parsing starts. A source of exactly maxSourceLength units is accepted, and
    // the error position is the offset of the first unit beyond the limit.
    if (latex.size() > maxSourceLength)
        throw TexError(maxSourceLength,
                       QStringLiteral("formula longer than %1 characters").arg(maxSourceLength));
    Parser parser(latex);
    return parser.parseAll();
}

}  // namespace tex
