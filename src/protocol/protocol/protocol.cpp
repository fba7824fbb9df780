/*
 * Turns class-name envelopes and JSON into run-time values, names those values and writes them
 * back as JSON. Protocol looks a name up in its own table, then strips a matching module prefix
 * and hands the rest to that module's serializer, and otherwise falls back to the base kinds. Each
 * module serializer repeats these steps with its own table and its own chain of modules. The
 * decoders here have their counterparts in the toJsonValue overloads at the end, so the two sides
 * must keep the same wire form.
 */
#include "protocol/protocol/protocol.h"

#include <cmath>

namespace protocol {
namespace {

// Order in which Protocol tries the module prefixes. The first match takes the name for good, so a
// prefix that is itself the start of another one would have to stand after it.
constexpr std::array<Module, 6> moduleChain = {Module::signInCore, Module::signInIdp,
                                               Module::smsCore,    Module::smsHash,
                                               Module::smsCrypto,  Module::wechatCore};

// The view points into the given string and is valid only as long as that string lives; in the
// lookup the envelope owns it.
std::string_view toView(const std::string &text) {
    return text;
}

// Names null, records and enumerations; nullptr tells describe() to name a base kind by its type
// instead. The names are taken through data() and later read as C strings, so class names must be
// zero-terminated.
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
            // These kinds were named above already; the branch lets the visitor compile for them
            // without asking typeName.
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, AnyRecord> ||
                          std::is_same_v<T, EnumValue>)
                return {};
            else
                return typeName<T>();
        },
        static_cast<const ValueVariant &>(value));
}

}  // namespace

// Rebuilds the text on each call and keeps it in what_, so a returned pointer holds only until the
// next call or the end of the record.
const char *ExceptionRecord::what() const noexcept {
    try {
        what_ = toString().toStdString();
    } catch (...) {
        // An exception leaving a noexcept function would end the program, so a fixed text stands
        // in when the real one cannot be built.
        return "ExceptionRecord";
    }
    return what_.c_str();
}

Json AnyRecord::toJson() const {
    return type_->toJson(record_.get());
}

namespace detail {

// Depth maxDepth itself is still allowed; one more throws. An object whose constructor throws is
// never destroyed, so the count has to be taken back here, or every refused record would leave
// depth_ one too high.
NestingGuard::NestingGuard() {
    if (++depth_ > maxDepth) {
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
// Common reader of the three vector kinds. An empty array is valid and gives an empty list;
// anything that is not an array, null included, is refused.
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

// The wire form is the full list: [0, 2.5, 0, 1, 0] becomes 5 dimensions with the entries (1, 2.5)
// and (3, 1). Positions count from 0, and the length is stored apart because trailing zeros leave
// no entry to show it.
SparseVector decodeSparseVector(const Json &data) {
    const QList<double> dense = readReals(data);
    SparseVector sparse{std::int64_t(dense.size()), {}};
    for (qsizetype position = 0; position < dense.size(); ++position)
        if (dense[position] != 0.0)
            sparse.entries.push_back({std::int64_t(position), dense[position]});
    return sparse;
}

// Each number is narrowed to float, so precision beyond a float's is lost on reading.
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
    // Only true and the integer 1 set a bit. Other elements, such as 0, 2, 1.0 or "1", count as
    // false instead of failing, so there are as many bits as elements.
    for (const Json &item : data)
        bit.bits.push_back((item.is_boolean() && item.get<bool>()) ||
                           (item.is_number_integer() && item.get<std::int64_t>() == 1));
    return bit;
}

// Reads an integer of any length from text, ignoring surrounding white space, and brings it to one
// canonical spelling, so that equal numbers have equal text: " +007 " becomes "7".
BigInt decodeBigInt(const Json &data) {
    const QString text = readString(data).trimmed();
    qsizetype start = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    // True for an empty text and for a lone sign, neither of which has a digit to read.
    if (start == text.size())
        throw FormatError("Not an integer: \"" + text.toStdString() + "\"");
    // isDigit also accepts the digits of other scripts; the comparison with '9' leaves only the
    // ASCII ones.
    for (qsizetype i = start; i < text.size(); ++i)
        if (!text[i].isDigit() || text[i].unicode() > '9')
            throw FormatError("Not an integer: \"" + text.toStdString() + "\"");
    // Canonical form: no plus sign, no leading zeros, no negative zero.
    while (start < text.size() - 1 && text[start] == u'0')
        ++start;
    // The loop stops at the last character, so at least one digit is left: "-042" gives "-42",
    // while "-000" gives the digits "0" and then loses its sign.
    QString digits = text.mid(start);
    const bool negative = text.startsWith(u'-') && digits != QStringLiteral("0");
    return BigInt{negative ? u'-' + digits : digits};
}

// Last step of both lookups, reached when no table and no prefix took the name. The comparison is
// exact, case included, and "null" ignores its data. A base kind without a branch here cannot be
// read by name and ends in the FormatError below.
Value decodeBaseByName(std::string_view className, const Json &data) {
    if (className == "null")
        return Value();
    if (className == "int")
        return Value(decodeBase<std::int64_t>(data));
    if (className == "double")
        return Value(decodeBase<double>(data));
    if (className == "String")
        return Value(decodeBase<QString>(data));
    if (className == "bool")
        return Value(decodeBase<bool>(data));
    if (className == "DateTime")
        return Value(decodeBase<Timestamp>(data));
    if (className == "ByteData")
        return Value(decodeBase<QByteArray>(data));
    if (className == "Duration")
        return Value(decodeBase<Duration>(data));
    if (className == "UuidValue")
        return Value(decodeBase<QUuid>(data));
    if (className == "Uri")
        return Value(decodeBase<QUrl>(data));
    if (className == "BigInt")
        return Value(decodeBase<BigInt>(data));
    if (className == "Vector")
        return Value(decodeBase<Vector>(data));
    if (className == "HalfVector")
        return Value(decodeBase<HalfVector>(data));
    if (className == "SparseVector")
        return Value(decodeBase<SparseVector>(data));
    if (className == "Bit")
        return Value(decodeBase<Bit>(data));
    throwNoDeserializationForName(className);
}

const ModuleProtocol &moduleProtocol(Module module) {
    switch (module) {
    case Module::signInCore:
        return SignInCoreProtocol::instance();
    case Module::signInIdp:
        return SignInIdpProtocol::instance();
    case Module::smsCore:
        return SmsCoreProtocol::instance();
    case Module::smsHash:
        return SmsHashProtocol::instance();
    case Module::smsCrypto:
        return SmsCryptoProtocol::instance();
    case Module::wechatCore:
    // Listed so that the switch covers this enumerator too; the chains in this file never contain
    // it, so the lookups do not arrive here with it.
    case Module::own:
        break;
    }
    return WechatCoreProtocol::instance();
}

}  // namespace detail

// ---- Module serializers --------------------------------------------------------------------

ModuleProtocol::ModuleProtocol(Module module, const detail::ClassNameTable &ownNames,
                               std::initializer_list<Module> chain)
    : module_(module)
    , ownNames_(ownNames) {
    // chain_ must have room for the longest chain passed by the constructors below, which is three
    // modules. The order given is the order of the lookup.
    for (Module next : chain)
        chain_[chainLength_++] = next;
}

// Expects the name without this module's own prefix, which the calling serializer has cut off. A
// further prefix is cut one level at a time: a name that reaches smsHash with smsCore's prefix
// goes on to smsCore without it. The recursion ends because the two sign-in modules have empty
// chains.
Value ModuleProtocol::deserializeByClassName(std::string_view className, const Json &data) const {
    if (const auto found = ownNames_.find(className); found != ownNames_.end())
        return found->second(data);
    for (std::size_t index = 0; index < chainLength_; ++index) {
        const std::string_view prefix = modulePrefix(chain_[index]);
        if (className.starts_with(prefix))
            return detail::moduleProtocol(chain_[index])
                .deserializeByClassName(className.substr(prefix.size()), data);
    }
    return detail::decodeBaseByName(className, data);
}

// Cuts this module's prefix only from the front, so a name of another module keeps its own. An
// entry that is not text gives no name here, whereas Protocol's function of the same name throws.
std::optional<std::string> ModuleProtocol::getClassNameFromObjectJson(const Json &data) const {
    if (!data.is_object())
        return std::nullopt;
    const auto entry = data.find("__className__");
    if (entry == data.end() || !entry->is_string())
        return std::nullopt;
    const std::string_view className = entry->get_ref<const std::string &>();
    const std::string_view prefix = modulePrefix(module_);
    return std::string(className.starts_with(prefix) ? className.substr(prefix.size()) : className);
}

std::optional<std::string> ModuleProtocol::getClassNameForObject(const Json &value) const {
    if (value.is_object()) {
        const auto entry = value.find("__className__");
        if (entry == value.end() || !entry->is_string())
            return std::nullopt;
        std::string className = entry->get<std::string>();
        const std::string_view prefix = modulePrefix(module_);
        // Only the first occurrence goes, but it may stand anywhere in the name, unlike in
        // getClassNameFromObjectJson.
        if (const auto at = className.find(prefix); at != std::string::npos)
            className.erase(at, prefix.size());
        return className;
    }
    // Objects have returned above, so Protocol only names plain JSON values here, and those need
    // no module prefix.
    return Protocol::instance().getClassNameForObject(value);
}

SignInCoreProtocol::SignInCoreProtocol()
    : ModuleProtocol(Module::signInCore, detail::signInCoreClassNames(), {}) {}
const SignInCoreProtocol &SignInCoreProtocol::instance() {
    // Built on first use, and only once even if several threads arrive together. The other
    // instance() functions rely on the same rule.
    static const SignInCoreProtocol protocol;
    return protocol;
}

SignInIdpProtocol::SignInIdpProtocol()
    : ModuleProtocol(Module::signInIdp, detail::signInIdpClassNames(), {}) {}
const SignInIdpProtocol &SignInIdpProtocol::instance() {
    static const SignInIdpProtocol protocol;
    return protocol;
}

SmsCoreProtocol::SmsCoreProtocol()
    : ModuleProtocol(Module::smsCore, detail::smsCoreClassNames(),
                     {Module::signInCore, Module::signInIdp}) {}
const SmsCoreProtocol &SmsCoreProtocol::instance() {
    static const SmsCoreProtocol protocol;
    return protocol;
}

// Names can take two steps from here, first to smsCore and then through its chain to a sign-in
// module. smsCore must not list this module in return, or the lookup could go round in circles.
SmsHashProtocol::SmsHashProtocol()
    : ModuleProtocol(Module::smsHash, detail::smsHashClassNames(),
                     {Module::signInCore, Module::smsCore, Module::signInIdp}) {}
const SmsHashProtocol &SmsHashProtocol::instance() {
    static const SmsHashProtocol protocol;
    return protocol;
}

SmsCryptoProtocol::SmsCryptoProtocol()
    : ModuleProtocol(Module::smsCrypto, detail::smsCryptoClassNames(),
                     {Module::signInCore, Module::smsCore, Module::signInIdp}) {}
const SmsCryptoProtocol &SmsCryptoProtocol::instance() {
    static const SmsCryptoProtocol protocol;
    return protocol;
}

WechatCoreProtocol::WechatCoreProtocol()
    : ModuleProtocol(Module::wechatCore, detail::wechatCoreClassNames(),
                     {Module::signInCore, Module::signInIdp}) {}
const WechatCoreProtocol &WechatCoreProtocol::instance() {
    static const WechatCoreProtocol protocol;
    return protocol;
}

// ---- Protocol ------------------------------------------------------------------------------

const Protocol &Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

// Reads {"className": ..., "data": ...}. Missing data counts as null, but a missing or null class
// name is an error.
Value Protocol::deserializeByClassName(const Json &envelope) const {
    if (!envelope.is_object())
        throwTypeError("Map", envelope);
    const auto className = envelope.find("className");
    const auto data = envelope.find("data");
    // Static, so that payload can refer to it for the whole call; with a const lvalue on both
    // sides the conditional copies no JSON.
    static const Json nullPayload;
    const Json &payload = data == envelope.end() ? nullPayload : *data;
    if (className == envelope.end() || className->is_null())
        detail::throwNoDeserializationForName("null");
    // The message shows the offending JSON itself, for example 5 for a number.
    if (!className->is_string())
        detail::throwNoDeserializationForName(className->dump());
    return deserializeByClassName(toView(className->get_ref<const std::string &>()), payload);
}

// A full name in the own table wins over any module prefix. Once a prefix matches, that module's
// answer is final: if it does not know the rest, its error leaves here and no later module is
// tried.
Value Protocol::deserializeByClassName(std::string_view className, const Json &data) const {
    const detail::ClassNameTable &own = detail::ownClassNames();
    if (const auto found = own.find(className); found != own.end())
        return found->second(data);
    for (Module module : moduleChain) {
        const std::string_view prefix = modulePrefix(module);
        if (className.starts_with(prefix))
            return detail::moduleProtocol(module).deserializeByClassName(
                className.substr(prefix.size()), data);
    }
    return detail::decodeBaseByName(className, data);
}

// Returns the name as it stands, prefix included. A missing entry simply means no name, but an
// entry of another type, even null, throws.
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

// Puts back the module prefix that deserializeByClassName cuts off, so the name can go into an
// envelope and find the same type again. Base kinds carry no prefix.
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

// Judges by the JSON type alone, so a date already written as text is named "String". Arrays have
// no name of their own and give nothing.
std::optional<std::string> Protocol::getClassNameForObject(const Json &value) const {
    switch (value.type()) {
    case Json::value_t::null:
        return std::string("null");
    // The JSON library keeps non-negative parsed integers as unsigned, so both types have to map
    // to "int".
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
        // The 4 is the length of "zov.". Only the first occurrence is removed: "List<zov.Order>"
        // becomes "List<Order>".
        if (const auto at = className.find("zov."); at != std::string::npos)
            className.erase(at, 4);
        return className;
    }
    default:
        return std::nullopt;
    }
}

// Checks for an object itself, so that a text holding, say, a list is reported as a FormatError
// before the envelope overload would refuse it through throwTypeError.
Value Protocol::decodeJsonByClassName(std::string_view text) const {
    const Json envelope = parseJson(text);
    if (!envelope.is_object())
        throw FormatError("Expected a class-name envelope, a JSON object");
    return deserializeByClassName(envelope);
}

// ---- Encoding of the run-time values ---------------------------------------------------------

Json toJsonValue(const AnyRecord &value) {
    return value.toJson();
}

// Enumerations travel by name, so the order of their members does not affect the wire form.
Json toJsonValue(const EnumValue &value) {
    return std::string(value.name());
}

Json toJsonValue(const Vector &value) {
    return toJsonValue(value.values);
}

// Opposite of decodeSparseVector: 4 dimensions with the entry (1, 2.5) are written as [0, 2.5, 0,
// 0]. The list is as long as dimensions says, however few the entries. Entries outside that range
// are left out, and of two at the same position the later one holds.
Json toJsonValue(const SparseVector &value) {
    QList<double> dense(qsizetype(value.dimensions), 0.0);
    for (const auto &[position, entry] : value.entries)
        if (position >= 0 && position < dense.size())
            dense[qsizetype(position)] = entry;
    return toJsonValue(dense);
}

// Widening a float to double is exact, so decodeHalfVector narrows a finite entry back to the same
// float.
Json toJsonValue(const HalfVector &value) {
    Json list = Json::array();
    for (float entry : value.values)
        list.push_back(toJsonValue(double(entry)));
    return list;
}

// Writes booleans, one of the two forms that decodeBit accepts for a set bit.
Json toJsonValue(const Bit &value) {
    Json list = Json::array();
    for (bool bit : value.bits)
        list.push_back(bit);
    return list;
}

// Sent as text, which decodeBigInt expects and which keeps digits that a 64-bit number could not
// hold.
Json toJsonValue(const BigInt &value) {
    return value.decimal.toStdString();
}

// Writes only the bare data of whichever kind is held; the class name for an envelope comes
// separately from getClassNameForObject.
Json toJsonValue(const Value &value) {
    return std::visit(
        [](const auto &held) -> Json {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Json(nullptr);
            else
                return toJsonValue(held);
        },
        static_cast<const ValueVariant &>(value));
}

}  // namespace protocol
