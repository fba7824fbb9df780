// The run-time values written as text without a tree: the same texts as their toJsonValue trees.

#include "protocol/serializer/protocol.h"

namespace protocol {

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
    for (const auto &[position, entry] : value.entries)
        if (position >= 0 && position < dense.size())
            dense[qsizetype(position)] = entry;
    writeJsonValue(writer, dense);
}

void writeJsonValue(JsonWriter &writer, const HalfVector &value) {
    writer.raw('[');
    for (qsizetype index = 0; index < value.values.size(); ++index) {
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
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                writer.null();
            else
                writeJsonValue(writer, held);
        },
        static_cast<const ValueVariant &>(value));
}

}  // namespace protocol
