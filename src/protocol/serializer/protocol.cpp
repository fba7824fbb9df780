/*
 * Decodes JSON into a Value whose type is found at run time from a class name, and encodes such
 * values back, as a Json tree or straight through a JsonWriter. A name is looked up in our own
 * table first, then by module prefix in that module's table and along its chain, and last among
 * the base kinds; the decoder found gets the payload. A name found nowhere ends in a FormatError.
 * Encoding visits the variant under Value, so a kind added there has to be covered by the visitors
 * here too.
 */
#include "protocol/serializer/protocol.h"

#include <cmath>

namespace protocol {
namespace {

// The view points into the caller's string, so it must not be kept longer than that string lives.
std::string_view toView(const std::string &text) {
    return text;
}

// Gives nullptr for the base kinds, which tells describe to ask typeName instead. The pointer is
// later read up to a terminating null, so class names must be backed by null-terminated text.
const char *valueKindName(const Value &value) {
    return std::visit(
        [](const auto &held) -> const char * {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "null";
            else if constexpr (std::is_same_v<T, AnyRecord>)
                return held.className().data();
            else if constexpr (std::is_same_v<T, EnumValue>)
                return held.type().className.data();
            else
                return nullptr;
        },
        static_cast<const ValueVariant &>(value));
}

std::string describe(const Value &value) {
    if (const char *name = valueKindName(value))
        return name;
    return std::visit(
        [](const auto &held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            // These kinds were answered above; the branch is here so that typeName is not
            // instantiated for them.
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, AnyRecord> ||
                          std::is_same_v<T, EnumValue>)
                return {};
            else
                return typeName<T>();
        },
        static_cast<const ValueVariant &>(value));
}

}  // namespace

const char *ExceptionRecord::what() const noexcept {
    try {
        // The text is kept in the object because the returned pointer must outlive this call. A
        // later call assigns it again, which may invalidate a pointer handed out earlier.
        what_ = toString().toStdString();
    } catch (...) {
        // Building the text can throw, for instance when memory runs out, and an exception leaving
        // a noexcept function would end the program. A literal needs no allocation.
        return "ExceptionRecord";
    }
    return what_.c_str();
}

Json AnyRecord::toJson() const {
    // The type's function receives a bare pointer to the record, so type_ and record_ must belong
    // together.
    return type_->toJson(record_.get());
}

namespace detail {

NestingGuard::NestingGuard() {
    // Level maxDepth itself is still allowed; the one after it is refused.
    if (++depth_ > maxDepth) {
        // No destructor runs for an object whose constructor throws, so the count is taken back
        // here. Otherwise every refusal would leave the depth one too high for later decoding.
        --depth_;
        throw FormatError("Records nested more than " + std::to_string(maxDepth) + " levels deep");
    }
}

void throwWrongValueType(const std::string &expected, const Value &actual) {
    throw TypeError("Expected a value of type '" + expected + "', but got one of type '" +
                    describe(actual) + "'");
}

void throwNoDeserializationForName(std::string_view className) {
    throw FormatError("No deserialization found for type named " + std::string(className));
}

void throwNoClassName(const std::string &typeName) {
    throw ArgumentError("Could not find class name for " + typeName + " in serialization.");
}

void throwClassNameNotText() {
    throw TypeError("The \"__className__\" entry of an object must be a text");
}

namespace {
// Reads a JSON list as doubles, in order; anything but a list is a type error, and an empty list
// gives an empty result.
QList<double> readReals(const Json &data) {
    if (!data.is_array())
        throwTypeError("List", data);
    QList<double> values;
    values.reserve(qsizetype(data.size()));
    for (const Json &item : data)
        values.push_back(readDouble(item));
    return values;
}
}  // namespace

Vector decodeVector(const Json &data) {
    return Vector{readReals(data)};
}

// The list arrives dense and only its nonzero items are kept, with positions counted from 0: [0,
// 1.5, 0, 2] gives 4 dimensions and the entries (1, 1.5) and (3, 2). The length is stored apart so
// that trailing zeros are not lost.
SparseVector decodeSparseVector(const Json &data) {
    const QList<double> dense = readReals(data);
    SparseVector sparse{std::int64_t(dense.size()), {}};
    for (qsizetype position = 0; position < dense.size(); ++position)
        if (dense[position] != 0.0)
            sparse.entries.push_back({std::int64_t(position), dense[position]});
    return sparse;
}

// Items are read as doubles and then narrowed to float, so a number such as 0.1 does not come back
// exactly when it is written again.
HalfVector decodeHalfVector(const Json &data) {
    HalfVector half;
    for (double value : readReals(data))
        half.values.push_back(float(value));
    return half;
}

Bit decodeBit(const Json &data) {
    if (!data.is_array())
        throwTypeError("List", data);
    Bit bit;
    // A bit is set by true or by the integer 1; other items count as a clear bit and raise no
    // error. So [true, 1, 0, 1.0, "1"] gives 1, 1, 0, 0, 0. The kind is tested before each get,
    // which would throw on a text.
    for (const Json &item : data)
        bit.bits.push_back((item.is_boolean() && item.get<bool>()) ||
                           (item.is_number_integer() && item.get<std::int64_t>() == 1));
    return bit;
}

BigInt decodeBigInt(const Json &data) {
    const QString text = readString(data).trimmed();
    // The index of the first digit, past one optional sign. For " +007 " the trimmed text is
    // "+007" and start is 1.
    qsizetype start = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    // Catches both the empty text and a sign with nothing after it, so from here on there is at
    // least one character to check.
    if (start == text.size())
        throw FormatError("Not an integer: \"" + text.toStdString() + "\"");
    // isDigit also accepts the decimal digits of other scripts; the comparison with '9' limits the
    // text to ASCII digits.
    for (qsizetype i = start; i < text.size(); ++i)
        if (!text[i].isDigit() || text[i].unicode() > '9')
            throw FormatError("Not an integer: \"" + text.toStdString() + "\"");
    // Canonical form: no plus sign, no leading zeros, no negative zero.
    while (start < text.size() - 1 && text[start] == u'0')
        ++start;
    // The loop above stops at the last character, so "000" still leaves "0", while "+007" leaves
    // "7".
    QString digits = text.mid(start);
    // The sign is settled after the zeros are gone, so "-000" becomes "0" and "-012" becomes
    // "-12".
    const bool negative = text.startsWith(u'-') && digits != QStringLiteral("0");
    return BigInt{negative ? u'-' + digits : digits};
}

namespace {
// Tries the variant's base kinds one after another; the first whose name matches decodes.
template <std::size_t index = 0>
std::optional<Value> decodeBaseKindNamed(std::string_view className, const Json &data) {
    // The end of the recursion: past the last alternative no name has matched.
    if constexpr (index == std::variant_size_v<ValueVariant>) {
        return std::nullopt;
    } else {
        using Kind = std::variant_alternative_t<index, ValueVariant>;
        // Alternatives that are not base kinds have no name to compare here and are stepped over
        // at compile time.
        if constexpr (BaseKind<Kind>)
            if (className == BaseValueTraits<Kind>::name)
                return Value(decodeBase<Kind>(data));
        return decodeBaseKindNamed<index + 1>(className, data);
    }
}
}  // namespace

// The last stop of every lookup by class name. The name must match exactly, and for "null" the
// data is not looked at.
Value decodeBaseByName(std::string_view className, const Json &data) {
    if (className == "null")
        return Value();
    if (std::optional<Value> value = decodeBaseKindNamed(className, data))
        return std::move(*value);
    throwNoDeserializationForName(className);
}

}  // namespace detail

// ---- Module serializers --------------------------------------------------------------------

ModuleProtocol::ModuleProtocol(Module module, std::initializer_list<Module> chain)
    : module_(module)
    , ownNames_(detail::moduleClassNames(module)) {
    // The chain may hold at most longestModuleChain modules, the size of chain_. Its order is the
    // order in which deserializeByClassName tries the prefixes.
    for (Module next : chain)
        chain_[chainLength_++] = next;
}

Value ModuleProtocol::deserializeByClassName(std::string_view className, const Json &data) const {
    // Own names go before the chain, so a bare name known here is never taken for a prefixed one.
    if (const auto found = ownNames_.find(className); found != ownNames_.end())
        return found->second(data);
    // The first prefix that fits decides: that module gets the rest of the name and searches its
    // own table and chain, and if it throws, later modules are not tried. Where one prefix begins
    // with another, the order of the chain therefore matters.
    for (std::size_t index = 0; index < chainLength_; ++index) {
        const std::string_view prefix = modulePrefix(chain_[index]);
        if (className.starts_with(prefix))
            return detail::moduleProtocol(chain_[index])
                .deserializeByClassName(className.substr(prefix.size()), data);
    }
    return detail::decodeBaseByName(className, data);
}

// A missing or non-text class name gives none here, whereas Protocol's function of the same name
// throws for a non-text one.
std::optional<std::string> ModuleProtocol::getClassNameFromObjectJson(const Json &data) const {
    if (!data.is_object())
        return std::nullopt;
    const auto entry = data.find("__className__");
    if (entry == data.end() || !entry->is_string())
        return std::nullopt;
    const std::string_view className = entry->get_ref<const std::string &>();
    const std::string_view prefix = modulePrefix(module_);
    // The prefix is dropped only at the start of the name; the result is a copy, as the view
    // refers to text inside data.
    return std::string(className.starts_with(prefix) ? className.substr(prefix.size()) : className);
}

std::optional<std::string> ModuleProtocol::getClassNameForObject(const Json &value) const {
    if (value.is_object()) {
        const auto entry = value.find("__className__");
        if (entry == value.end() || !entry->is_string())
            return std::nullopt;
        std::string className = entry->get<std::string>();
        const std::string_view prefix = modulePrefix(module_);
        // Unlike getClassNameFromObjectJson, this drops the first occurrence of the prefix
        // wherever it stands in the name.
        if (const auto at = className.find(prefix); at != std::string::npos)
            className.erase(at, prefix.size());
        return className;
    }
    return Protocol::instance().getClassNameForObject(value);
}

// ---- Protocol ------------------------------------------------------------------------------

const Protocol &Protocol::instance() {
    // Built on first use, and the language guarantees that this happens once even when several
    // threads arrive together.
    static const Protocol protocol;
    return protocol;
}

Value Protocol::deserializeByClassName(const Json &envelope) const {
    if (!envelope.is_object())
        throwTypeError("Map", envelope);
    const auto className = envelope.find("className");
    const auto data = envelope.find("data");
    // A default Json is null, so an envelope without "data" decodes as if its data were null.
    // Being static, it can be referred to without a copy.
    static const Json noData;
    const Json &payload = data == envelope.end() ? noData : *data;
    // A missing class name and a null one fail alike. The test for end must come first, since the
    // iterator is dereferenced right after it.
    if (className == envelope.end() || className->is_null())
        detail::throwNoDeserializationForName("null");
    // The name is no text, so its JSON form goes into the message: a className of 5 is reported as
    // a type named 5.
    if (!className->is_string())
        detail::throwNoDeserializationForName(className->dump());
    return deserializeByClassName(toView(className->get_ref<const std::string &>()), payload);
}

Value Protocol::deserializeByClassName(std::string_view className, const Json &data) const {
    const detail::ClassNameTable &own = detail::ownClassNames();
    if (const auto found = own.find(className); found != own.end())
        return found->second(data);
    // Modules are tried in index order, and the first whose prefix fits takes the name for good,
    // as in a module's own chain.
    for (std::size_t index = 0; index < signInModuleCount; ++index) {
        const Module module = signInModule(index);
        const std::string_view prefix = modulePrefix(module);
        if (className.starts_with(prefix))
            return detail::moduleProtocol(module).deserializeByClassName(
                className.substr(prefix.size()), data);
    }
    return detail::decodeBaseByName(className, data);
}

// Returns the name as it stands, module prefix included; only an absent entry or a value that is
// no object gives none.
std::optional<std::string> Protocol::getClassNameFromObjectJson(const Json &data) {
    if (!data.is_object())
        return std::nullopt;
    const auto entry = data.find("__className__");
    if (entry == data.end())
        return std::nullopt;
    if (!entry->is_string())
        detail::throwClassNameNotText();
    return entry->get<std::string>();
}

// Every kind has a name here, so the result is never empty. Records and enumerations carry their
// module's prefix, and "null" is the name that decodeBaseByName accepts for no value.
std::optional<std::string> Protocol::getClassNameForObject(const Value &value) const {
    return std::visit(
        [](const auto &held) -> std::optional<std::string> {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::string("null");
            } else if constexpr (std::is_same_v<T, AnyRecord>) {
                return std::string(modulePrefix(held.type().module)) +
                       std::string(held.className());
            } else if constexpr (std::is_same_v<T, EnumValue>) {
                return std::string(modulePrefix(held.type().module)) +
                       std::string(held.type().className);
            } else {
                return typeName<T>();
            }
        },
        static_cast<const ValueVariant &>(value));
}

// Judges by the JSON kind alone, so any text is "String", whatever type it was written from.
std::optional<std::string> Protocol::getClassNameForObject(const Json &value) const {
    switch (value.type()) {
    case Json::value_t::null:
        return std::string("null");
    // The parser holds non-negative integers as unsigned and negative ones as signed; both are one
    // type to the protocol.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return std::string("int");
    case Json::value_t::number_float:
        return std::string("double");
    case Json::value_t::string:
        return std::string("String");
    case Json::value_t::boolean:
        return std::string("bool");
    case Json::value_t::object: {
        const auto entry = value.find("__className__");
        if (entry == value.end() || !entry->is_string())
            return std::nullopt;
        // Our own module's name in front of a class name is dropped wherever it stands.
        std::string className = entry->get<std::string>();
        // Only the first "zov." is erased, and 4 is its length: "zov.User" becomes "User".
        if (const auto at = className.find("zov."); at != std::string::npos)
            className.erase(at, 4);
        return className;
    }
    // Lists end up here: their items' type cannot be told from the JSON kind.
    default:
        return std::nullopt;
    }
}

Value Protocol::decodeJsonByClassName(std::string_view text) const {
    const Json envelope = parseJson(text);
    // Checked before the overload does it, so that text input fails with this FormatError and not
    // with a type error about a Map.
    if (!envelope.is_object())
        throw FormatError("Expected a class-name envelope, a JSON object");
    return deserializeByClassName(envelope);
}

// ---- Encoding of the run-time values ---------------------------------------------------------

Json toJsonValue(const AnyRecord &value) {
    return value.toJson();
}

Json toJsonValue(const EnumValue &value) {
    return std::string(value.name());
}

Json toJsonValue(const Vector &value) {
    return toJsonValue(value.values);
}

// The reverse of decodeSparseVector: 4 dimensions with (1, 1.5) and (3, 2) give [0, 1.5, 0, 2].
// Positions outside the dimensions are ignored, and of two entries at one position the later wins.
Json toJsonValue(const SparseVector &value) {
    QList<double> dense(qsizetype(value.dimensions), 0.0);
    for (const auto &[position, entry] : value.entries)
        if (position >= 0 && position < dense.size())
            dense[qsizetype(position)] = entry;
    return toJsonValue(dense);
}

Json toJsonValue(const HalfVector &value) {
    Json list = Json::array();
    for (float entry : value.values)
        list.push_back(toJsonValue(double(entry)));
    return list;
}

// Bits go out as true and false, which decodeBit reads back along with 1.
Json toJsonValue(const Bit &value) {
    Json list = Json::array();
    for (bool bit : value.bits)
        list.push_back(bit);
    return list;
}

// Sent as a text, the form that decodeBigInt reads, so no digits are lost to a JSON number's
// range.
Json toJsonValue(const BigInt &value) {
    return value.decimal.toStdString();
}

Json toJsonValue(const Value &value) {
    return std::visit(
        [](const auto &held) -> Json {
            using T = std::decay_t<decltype(held)>;
            // Base kinds are written by their traits; what remains goes to the overloads for
            // run-time values above.
            if constexpr (std::is_same_v<T, std::monostate>)
                return Json(nullptr);
            else if constexpr (BaseKind<T>)
                return BaseValueTraits<T>::write(held);
            else
                return toJsonValue(held);
        },
        static_cast<const ValueVariant &>(value));
}

// ---- Writing the run-time values as text, without a tree ------------------------------------

void writeJsonValue(JsonWriter &writer, const AnyRecord &value) {
    value.writeJson(writer);
}

void writeJsonValue(JsonWriter &writer, const EnumValue &value) {
    writer.utf8String(value.name());
}

void writeJsonValue(JsonWriter &writer, const Vector &value) {
    writeJsonValue(writer, value.values);
}

void writeJsonValue(JsonWriter &writer, const SparseVector &value) {
    // Dense, as the tree writes it: positions outside the dimensions are left out.
    QList<double> dense(qsizetype(value.dimensions), 0.0);
    // Entries are applied in order, as in toJsonValue, so a repeated position gives the same
    // result in both forms.
    for (const auto &[position, entry] : value.entries)
        if (position >= 0 && position < dense.size())
            dense[qsizetype(position)] = entry;
    writeJsonValue(writer, dense);
}

void writeJsonValue(JsonWriter &writer, const HalfVector &value) {
    writer.raw('[');
    for (qsizetype index = 0; index < value.values.size(); ++index) {
        // The comma goes before each item but the first, so an empty list comes out as [].
        if (index > 0)
            writer.raw(',');
        writer.real(double(value.values[index]));
    }
    writer.raw(']');
}

void writeJsonValue(JsonWriter &writer, const Bit &value) {
    writeJsonValue(writer, value.bits);
}

void writeJsonValue(JsonWriter &writer, const BigInt &value) {
    writer.string(value.decimal);
}

void writeJsonValue(JsonWriter &writer, const Value &value) {
    std::visit(
        [&writer](const auto &held) {
            // An empty Value has no overload of its own and is written as null here; the other
            // kinds are chosen by overload on the held type.
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                writer.null();
            else
                writeJsonValue(writer, held);
        },
        static_cast<const ValueVariant &>(value));
}

}  // namespace protocol
