#!/usr/bin/env python3
"""Turns the record definition files (*.records) into C++.

Usage: generate_records.py OUTPUT_DIR SOURCE_ROOT CLASS_NAMES.txt FILE.records... FILE.endpoints...

For every definition file at SOURCE_ROOT/<path>/<name>.records it writes
OUTPUT_DIR/<path>/<name>.h and .cpp; besides them OUTPUT_DIR/protocol/model_fwd.h (enumerations,
forward declarations, list forms), OUTPUT_DIR/protocol/records.h (every record) and
OUTPUT_DIR/protocol/class_names.cpp (the serializer's by-name tables). Files whose text did not
change are left alone, so a change to one definition rebuilds little.
"""

import os
import re
import sys
from dataclasses import dataclass, field
from typing import Optional

from generated_files import repository_path, write_if_changed

BASE_TYPES = {
    "int": "std::int64_t",
    "double": "double",
    "String": "QString",
    "bool": "bool",
    "Uuid": "QUuid",
    "DateTime": "Timestamp",
    "Any": "Value",
}

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
    "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor",
    "xor_eq",
}
RESERVED_MEMBERS = {"className", "recordType", "module", "Changes", "copyWith", "toJson",
                    "fromJson", "toString", "what", "writeJson", "writer"}


class DefinitionError(Exception):
    pass


@dataclass
class Type:
    kind: str  # base, named, list, set, map
    name: str = ""
    element: Optional["Type"] = None

    def __str__(self):
        if self.kind in ("base", "named"):
            return self.name
        if self.kind == "map":
            return f"Map<String, {self.element}>"
        return f"{self.kind.capitalize()}<{self.element}>"


@dataclass
class Field:
    name: str
    type: Type
    optional: bool
    default: Optional[str]
    line: str


@dataclass
class Record:
    name: str
    module: Optional[str]
    exception: bool
    fields: list = field(default_factory=list)


@dataclass
class Enum:
    name: str
    module: Optional[str]
    fallback: Optional[str]
    values: list = field(default_factory=list)


@dataclass
class SignInModule:
    name: str  # as "module <name>" refers to it, and the Module enumerator
    where: str
    prefix: Optional[str] = None
    caller: Optional[str] = None
    member: Optional[str] = None
    lookup: Optional[str] = None
    chain: list = field(default_factory=list)
    groups: list = field(default_factory=list)

    @property
    def protocol_class(self):
        return self.name[0].upper() + self.name[1:] + "Protocol"

    @property
    def wire_name(self):
        return self.prefix[:-1]


@dataclass
class Area:
    source: str  # path relative to the source root, without extension
    module: Optional[str]
    definition: str = ""  # the definition file, relative to the repository root
    items: list = field(default_factory=list)  # records and enums in file order


def parse_type(text, where):
    text = text.strip()
    match = re.fullmatch(r"(List|Set)<(.+)>", text)
    if match:
        return Type(match.group(1).lower(), element=parse_type(match.group(2), where))
    match = re.fullmatch(r"Map<\s*String\s*,(.+)>", text)
    if match:
        return Type("map", element=parse_type(match.group(1), where))
    if text in BASE_TYPES:
        return Type("base", text)
    if re.fullmatch(r"[A-Z][A-Za-z0-9]*", text):
        return Type("named", text)
    raise DefinitionError(f"{where}: cannot read the type '{text}'")


def definition_lines(path):
    """The lines of a definition file that hold something, comments cut, with their place."""
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].rstrip()
            if line.strip():
                yield f"{path}:{number}", line


def parse_file(path, relative, modules):
    area = Area(source=relative, module=None)
    current = None
    list_forms, map_forms = [], []
    for where, line in definition_lines(path):
        indented = line[0] in " \t"
        words = line.split()
        if not indented:
            current = None
            if words[0] == "module" and len(words) == 2:
                if words[1] not in modules:
                    raise DefinitionError(f"{where}: unknown module '{words[1]}'")
                area.module = words[1]
            elif words[0] in ("record", "exception") and len(words) == 2:
                current = Record(words[1], area.module, words[0] == "exception")
                area.items.append(current)
            elif words[0] == "enum" and len(words) in (2, 4):
                fallback = None
                if len(words) == 4:
                    if words[2] != "fallback":
                        raise DefinitionError(f"{where}: expected 'fallback'")
                    fallback = words[3]
                current = Enum(words[1], area.module, fallback)
                area.items.append(current)
            elif words[0] == "listform" and len(words) in (2, 3):
                nullable = len(words) == 3 and words[2] == "nullable"
                list_forms.append((parse_type(words[1], where), nullable))
            elif words[0] == "mapform" and len(words) == 2:
                map_forms.append(parse_type(words[1], where))
            else:
                raise DefinitionError(f"{where}: cannot read '{line.strip()}'")
            continue
        if isinstance(current, Enum):
            if len(words) != 1 or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", words[0]):
                raise DefinitionError(f"{where}: expected one value name")
            current.values.append(words[0])
        elif isinstance(current, Record):
            match = re.fullmatch(r"\s+([A-Za-z_][A-Za-z0-9_]*)\s*:\s*([^=?]+?)\s*(\?)?"
                                 r"\s*(?:=\s*(.+?))?\s*", line)
            if not match:
                raise DefinitionError(f"{where}: cannot read the field '{line.strip()}'")
            name, type_text, optional, default = match.groups()
            if name in RESERVED_MEMBERS:
                raise DefinitionError(f"{where}: '{name}' is reserved in generated code")
            current.fields.append(Field(name, parse_type(type_text, where), bool(optional),
                                        default, line.strip()))
        else:
            raise DefinitionError(f"{where}: indented line outside a record or enum")
    return area, list_forms, map_forms


def parse_modules(path):
    """The sign-in modules of modules.records, in file order."""
    modules = {}
    current = None
    identifier = r"[A-Za-z_][A-Za-z0-9_]*"
    for where, line in definition_lines(path):
        words = line.split()
        if line[0] not in " \t":
            if words[0] != "signInModule" or len(words) != 2:
                raise DefinitionError(f"{where}: expected 'signInModule name'")
            if words[1] in modules:
                raise DefinitionError(f"{where}: the module {words[1]} is declared twice")
            current = modules[words[1]] = SignInModule(words[1], where)
            continue
        if current is None:
            raise DefinitionError(f"{where}: indented line outside a module")
        key, values = words[0], words[1:]
        if key == "prefix" and len(values) == 1 and re.fullmatch(r"\w+\.", values[0]):
            current.prefix = values[0]
        elif key == "caller" and len(values) == 2:
            current.caller, current.member = values
        elif key == "lookup" and len(values) == 1:
            current.lookup = values[0]
        elif key == "chain" and values:
            current.chain = values
        elif key == "group" and len(values) == 1:
            current.groups.append(values[0])
        else:
            raise DefinitionError(f"{where}: cannot read '{line.strip()}'")
        if not all(re.fullmatch(identifier, v) for v in values if not v.endswith(".")):
            raise DefinitionError(f"{where}: '{line.strip()}' holds a name C++ cannot spell")
    for module in modules.values():
        for key in ("prefix", "caller", "lookup"):
            if getattr(module, key) is None:
                raise DefinitionError(f"{module.where}: the module {module.name} has no {key}")
        for other in module.chain:
            if other not in modules or other == module.name:
                raise DefinitionError(f"{module.where}: cannot chain {module.name} to {other}")
    if len({m.prefix for m in modules.values()}) != len(modules):
        raise DefinitionError(f"{path}: two modules share a prefix")
    return modules


class Model:
    def __init__(self, areas, list_forms, map_forms, modules):
        self.areas = areas
        self.modules = modules
        if not modules:
            raise DefinitionError("no sign-in modules: modules.records is missing")
        self.records = {}
        self.enums = {}
        for area in areas:
            for item in area.items:
                if item.name in self.records or item.name in self.enums:
                    raise DefinitionError(f"{item.name} is defined twice")
                (self.records if isinstance(item, Record) else self.enums)[item.name] = item
        self.list_forms = list_forms
        self.map_forms = map_forms
        self.check()

    def check(self):
        for record in self.records.values():
            for f in record.fields:
                self.check_type(f.type, f"{record.name}.{f.name}")
                if f.default is not None:
                    self.cpp_default(f)  # raises on a default it cannot express
                if f.type.kind == "list":
                    if not any(str(t) == str(f.type.element) for t, _ in self.list_forms):
                        raise DefinitionError(
                            f"{record.name}.{f.name}: {f.type} is not a known list form")
                if f.type.kind == "map":
                    if not any(str(t) == str(f.type.element) for t in self.map_forms):
                        raise DefinitionError(
                            f"{record.name}.{f.name}: {f.type} is not a known map form")
        for enum in self.enums.values():
            if enum.fallback is not None and enum.fallback not in enum.values:
                raise DefinitionError(f"{enum.name}: fallback {enum.fallback} is no value")
        for t, _ in self.list_forms:
            self.check_type(t, "listform")
        for t in self.map_forms:
            self.check_type(t, "mapform")

    def check_type(self, t, where):
        if t.kind == "named" and t.name not in self.records and t.name not in self.enums:
            raise DefinitionError(f"{where}: unknown type {t.name}")
        if t.element is not None:
            self.check_type(t.element, where)

    def is_record(self, t):
        return t.kind == "named" and t.name in self.records

    def is_enum(self, t):
        return t.kind == "named" and t.name in self.enums

    def cpp(self, t):
        if t.kind == "base":
            return BASE_TYPES[t.name]
        if t.kind == "named":
            return f"std::shared_ptr<{t.name}>" if self.is_record(t) else t.name
        if t.kind in ("list", "set"):
            return f"QList<{self.cpp(t.element)}>"
        return f"OrderedMap<QString, {self.cpp(t.element)}>"

    def member_type(self, f):
        inner = self.cpp(f.type)
        if f.optional and not self.is_record(f.type):
            return f"std::optional<{inner}>"
        return inner

    def cpp_default(self, f):
        d = f.default
        t = f.type
        if d == "newUuid" and t.kind == "base" and t.name == "Uuid":
            return "newUuidV4()"
        if d == "now" and t.kind == "base" and t.name == "DateTime":
            return "Timestamp::now()"
        if t.kind == "base" and t.name == "bool" and d in ("true", "false"):
            return d
        if t.kind == "base" and t.name == "int" and re.fullmatch(r"-?\d+", d):
            return f"std::int64_t({d})"
        if t.kind == "base" and t.name == "double" and re.fullmatch(r"-?\d+(\.\d+)?", d):
            return f"double({d})"
        if t.kind == "base" and t.name == "String" and re.fullmatch(r'"[^"\\]*"', d):
            return f"QStringLiteral({d})"
        if self.is_enum(t) and d in self.enums[t.name].values:
            return f"{t.name}::{enum_value(d)}"
        if t.kind == "list" and d == "[]":
            return f"{self.cpp(t)}()"
        raise DefinitionError(f"cannot express the default '{d}' of {f.line}")


def enum_value(name):
    return name + "_" if name in CPP_KEYWORDS else name


def module_enum(module):
    return f"Module::{module or 'own'}"


ALL_RECORDS = "the *.records files under src/"


def note(*sources):
    """The first lines of a generated file: where it comes from, wrapped like any comment."""
    words = ("Generated from " + " and ".join(sources) +
             " by cmake/generate_records.py; do not edit.").split()
    lines, line = [], "//"
    for word in words:
        if len(line) + 1 + len(word) > 100:
            lines.append(line)
            line = "//"
        line += " " + word
    return "\n".join(lines + [line]) + "\n"


def generate_fwd(model):
    out = [note(ALL_RECORDS), "#pragma once\n",
           '#include "protocol/values/enum_traits.h"\n',
           "#include <array>", "#include <memory>", "#include <optional>", "#include <string_view>\n",
           "namespace protocol {\n"]
    for record in model.records.values():
        out.append(f"struct {record.name};")
    out.append("")
    for enum in model.enums.values():
        values = ", ".join(enum_value(v) for v in enum.values)
        names = ", ".join(f'"{v}"' for v in enum.values)
        fallback = f"{enum.name}::{enum_value(enum.fallback)}" if enum.fallback else "std::nullopt"
        declaration = f"enum class {enum.name} {{ {values} }};"
        if len(declaration) > 100:
            # Too long for one line: clang-format puts every value on a line of its own.
            declaration = "\n".join([f"enum class {enum.name} {{"] +
                                    [f"    {enum_value(v)}," for v in enum.values[:-1]] +
                                    [f"    {enum_value(enum.values[-1])}", "};"])
        out.append(declaration + "\n")
        out.append("template <>")
        out.append(f"struct EnumTraits<{enum.name}> {{")
        out.append(f'    static constexpr std::string_view className = "{enum.name}";')
        out.append(f"    static constexpr std::array<std::string_view, {len(enum.values)}> names = "
                   f"{{{names}}};")
        line = f"    static constexpr std::optional<{enum.name}> fallback = {fallback};"
        if len(line) > 100:
            line = f"    static constexpr std::optional<{enum.name}> fallback =\n        {fallback};"
        out.append(line)
        out.append(f"    static constexpr Module module = {module_enum(enum.module)};")
        out.append("};")
        out.append("template <>")
        out.append(f"inline constexpr EnumType enumType<{enum.name}> = {{EnumTraits<{enum.name}>::"
                   f"className, EnumTraits<{enum.name}>::names.data(), "
                   f"{len(enum.values)}, {module_enum(enum.module)}}};\n")
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def generate_forms(model):
    out = [note(model.forms_source), "#pragma once\n",
           '#include "protocol/generated/model_fwd.h"',
           '#include "protocol/serializer/type_info.h"\n', "namespace protocol {\n"]
    for t, nullable in model.list_forms:
        out.append(f"template <>\nstruct ListForm<{model.cpp(t)}> {{\n"
                   f"    static constexpr bool nullable = {'true' if nullable else 'false'};\n}};")
    for t in model.map_forms:
        out.append(f"template <>\nstruct MapForm<{model.cpp(t)}> {{}};")
    out.append("\n}  // namespace protocol\n")
    return "\n".join(out)


def generate_header(model, area):
    out = [note(area.definition), "#pragma once\n",
           '#include "protocol/generated/model_fwd.h"',
           '#include "protocol/values/record_support.h"\n', "namespace protocol {\n"]
    for item in area.items:
        if not isinstance(item, Record):
            continue
        r = item
        base = " final : ExceptionRecord" if r.exception else ""
        out.append(f"struct {r.name}{base} {{")
        out.append(f'    static constexpr std::string_view className = "{r.name}";')
        out.append(f"    static constexpr Module module = {module_enum(r.module)};")
        out.append("    static const RecordType recordType;\n")
        for f in r.fields:
            init = ""
            if f.default is not None:
                init = f" = {model.cpp_default(f)}"
            elif not f.optional and (f.type.kind == "base" and f.type.name in ("int", "double",
                                                                               "bool")):
                init = "{}"
            elif not f.optional and model.is_enum(f.type):
                init = "{}"
            out.append(f"    {model.member_type(f)} {f.name}{init};")
        out.append("")
        out.append("    // Fields to change in copyWith; a field left out keeps its value.")
        out.append("    struct Changes {")
        for f in r.fields:
            out.append(f"        Given<{model.cpp(f.type)}> {f.name};")
        out.append("    };\n")
        out.append(f"    std::shared_ptr<{r.name}> copyWith(const Changes &changes) const;")
        out.append("    Json toJson() const;")
        out += record_writer_declaration()
        out.append(f"    static std::shared_ptr<{r.name}> fromJson(const Json &json);")
        if r.exception:
            out.append("    QString toString() const override;")
        out.append("};\n")
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def wrap(prefix, callee, args, suffix):
    """A call laid out as clang-format lays it out: on one line when it fits in 100 columns,
    else its arguments packed after the parenthesis, each next line aligned with the first."""
    line = f"{prefix}{callee}({', '.join(args)}){suffix}"
    if len(line) <= 100:
        return [line]
    if prefix.endswith(" = "):
        # An assignment may also break after its "=", the value indented by four: clang-format
        # takes whichever needs fewer lines, that one on a tie.
        indent = " " * (len(prefix) - len(prefix.lstrip()) + 4)
        broken = [prefix.rstrip()] + wrap(indent, callee, args, suffix)
        packed = wrap(prefix[:-1] + "\0", callee, args, suffix)
        packed[0] = packed[0].replace("\0", " ")
        return packed if len(packed) < len(broken) else broken
    align = " " * len(f"{prefix}{callee}(")
    lines, line = [], f"{prefix}{callee}("
    for index, arg in enumerate(args):
        text = arg + (")" + suffix if index == len(args) - 1 else ",")
        if line.endswith("("):
            line += text
        elif len(line) + 1 + len(text) <= 100:
            line += " " + text
        else:
            lines.append(line)
            line = align + text
    return lines + [line]


def definition(prefix, rest):
    """A function definition head: broken after the return type when it does not fit."""
    line = f"{prefix} {rest}"
    return [line] if len(line) <= 100 else [prefix, rest]


def read_expression(model, r, f):
    cpp = model.cpp(f.type)
    key = f'"{f.name}"'
    if f.type.kind == "set":
        reader = f"detail::readSetField<{model.cpp(f.type.element)}>"
    else:
        reader = f"detail::readFieldValue<{cpp}>"
    if f.default is not None:
        return ("detail::defaultedField",
                ["json", key, reader, f"[] {{ return {model.cpp_default(f)}; }}"])
    if f.optional:
        if model.is_record(f.type):
            return "detail::nullableField", ["json", key, reader]
        return "detail::optionalField", ["json", key, reader]
    return "detail::requiredField", ["json", key, "className.data()", reader]


def copy_expression(model, f):
    if f.optional and model.is_record(f.type):
        return f"changes.{f.name}.resolveNullable", [f.name]
    if f.optional:
        return f"changes.{f.name}.resolveOptional", [f.name]
    return f"changes.{f.name}.resolveRequired", [f.name]


def construct(record, value_of):
    """Lines that build and return a new record with each field set to value_of(field):
    designated initializers for plain records, assignments for exceptions (no aggregates)."""
    if record.exception or not record.fields:
        lines = [f"    auto record = std::make_shared<{record.name}>();"]
        for f in record.fields:
            lines += wrap(f"    record->{f.name} = ", *value_of(f), ";")
        return lines + ["    return record;"]
    lines = [f"    return std::make_shared<{record.name}>({record.name}{{"]
    for f in record.fields:
        lines += wrap(f"        .{f.name} = ", *value_of(f), ",")
    return lines + ["    });"]


def generate_source(model, area):
    header = f"{area.source}.h"
    out = [note(area.definition), f'#include "{header}"\n',
           '#include "protocol/serializer/record_codec.h"\n', "namespace protocol {\n"]
    for item in area.items:
        if not isinstance(item, Record):
            continue
        r = item
        head = f"const RecordType {r.name}::recordType ="
        body = f"detail::recordTypeOf<{r.name}>();"
        if len(head + " " + body) <= 100:
            out.append(f"{head} {body}\n")
        else:
            out.append(f"{head}\n    {body}\n")
        # toJson
        out.append(f"Json {r.name}::toJson() const {{")
        out.append("    Json json = Json::object();")
        out.append("    auto &object = json.get_ref<Json::object_t &>();")
        out.append(f"    object.reserve({len(r.fields) + 1});")
        out.append("    detail::appendClassName(object, className, module);")
        for f in r.fields:
            if f.optional:
                value = f"*{f.name}" if not model.is_record(f.type) else f.name
                out.append(f"    if ({f.name})")
                out += wrap("        ", "detail::appendField",
                            ["object", f'"{f.name}"', f"toJsonValue({value})"], ";")
            else:
                out += wrap("    ", "detail::appendField",
                            ["object", f'"{f.name}"', f"toJsonValue({f.name})"], ";")
        out.append("    return json;")
        out.append("}\n")
        # fromJson
        out += definition(f"std::shared_ptr<{r.name}>", f"{r.name}::fromJson(const Json &json) {{")
        out.append(f'    detail::requireObject(json, "{r.name}");')
        out += construct(r, lambda f: read_expression(model, r, f))
        out.append("}\n")
        # copyWith
        out += definition(f"std::shared_ptr<{r.name}>",
                          f"{r.name}::copyWith(const Changes &changes) const {{")
        if not r.fields:
            out.append("    (void)changes;")
        out += construct(r, lambda f: copy_expression(model, f))
        out.append("}\n")
        if r.exception:
            parts = " + QStringLiteral(\", \") + ".join(
                f"QStringLiteral(\"{f.name}: \") + detail::textForm({f.name})" for f in r.fields)
            out.append(f"QString {r.name}::toString() const {{")
            if r.fields:
                out.append(f"    return QStringLiteral(\"{r.name}(\") + {parts} + u')';")
            else:
                out.append(f"    return QStringLiteral(\"{r.name}()\");")
            out.append("}\n")
    out += generate_record_writers(model, area)
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


# ---- Writing JSON text straight from records ---------------------------------------------------

def record_writer_declaration():
    return ["    // The text of dumpJson(toJson()), written without the tree.",
            "    void writeJson(JsonWriter &writer) const;"]


def raw_json_literal(text):
    """JSON text as a C++ raw string literal: keys and class names hold quotes but never ')"'."""
    if ')"' in text:
        raise DefinitionError(f"cannot write {text} as a raw string")
    return f'R"({text})"'


def generate_record_writers(model, area):
    """writeJson of every record of an area: the class name and each key as text fixed here, the
    values through writeJsonValue; an optional field without a value is left out, as toJson
    leaves it out."""
    out = ["// ---- Writing JSON text without a tree " + "-" * 59 + "\n"]
    for r in (item for item in area.items if isinstance(item, Record)):
        prefix = model.modules[r.module].prefix if r.module else ""
        class_name = raw_json_literal('{"__className__":"' + prefix + r.name + '"')
        out.append(f"void {r.name}::writeJson(JsonWriter &writer) const {{")
        out.append(f"    writer.raw({class_name});")
        for f in r.fields:
            helper = "detail::writeOptionalField" if f.optional else "detail::writeField"
            key = raw_json_literal(f',"{f.name}":')
            out += wrap("    ", helper, ["writer", key, f.name], ";")
        out.append("    writer.raw('}');")
        out.append("}\n")
    return out


# ---- Streaming readers ---------------------------------------------------------------------
# Each record gets a reader that takes it straight from JSON text (src/protocol/serializer/
# json_reader.h): a switch on the field's place in a table of keys. The readers go into a section
# of their own at the end of each area's .cpp file, and record_readers.h declares them all.

FRESH_DEFAULTS = ("newUuid", "now")


def holds_any(t):
    return (t.kind == "base" and t.name == "Any") or (t.element is not None and
                                                      holds_any(t.element))


def wire_class_name(model, record):
    return (model.modules[record.module].prefix if record.module else "") + record.name


def reader_statement(model, f):
    """The statement that reads one field's value, which is known not to be null."""
    if holds_any(f.type):
        # A value that names its own class is decoded by the tree path.
        return "JsonReader::giveUp();"
    target = f"record->{f.name}"
    if f.optional and not model.is_record(f.type):
        target += ".emplace()"
    if f.type.kind == "set":
        return f"readSetValue(in, {target});"
    return f"readValue(in, {target});"


def read_records(model):
    """The records that have readers: our own, and the sign-in modules' that our own hold."""
    names = [r.name for r in model.records.values() if r.module is None]
    wanted = set(names)
    for name in names:  # grows while it is walked
        for f in model.records[name].fields:
            t = f.type
            while t.element is not None:
                t = t.element
            if model.is_record(t) and t.name not in wanted:
                wanted.add(t.name)
                names.append(t.name)
    return [r for r in model.records.values() if r.name in wanted]


def generate_readers_header(model):
    out = [note(ALL_RECORDS), "#pragma once\n",
           '#include "protocol/generated/model_fwd.h"',
           '#include "protocol/serializer/json_reader.h"\n', "#include <memory>\n",
           "namespace protocol::detail {\n",
           "// Each record read straight from JSON text, as Protocol::deserialize reads it by its type;",
           "// anything else gives up (see json_reader.h). Defined at the end of the .cpp file of",
           "// each record's definitions.\n"]
    for record in read_records(model):
        out += ["template <>", f"struct RecordReader<{record.name}> {{",
                f"    static void read(JsonReader &in, std::shared_ptr<{record.name}> &value);",
                "};"]
    own = ", ".join(r.name for r in model.records.values() if r.module is None)
    out += ["", "// Our own records, which decodeJson reads straight from text; for code that visits",
            "// them all.", "template <class... Records>", "struct RecordTypes {};",
            f"using TextReadRecords = RecordTypes<{own}>;", "",
            "}  // namespace protocol::detail\n"]
    return "\n".join(out)


def generate_reader_section(model, area):
    """The readers of an area's records, the last section of its .cpp file: there they share the
    codecs' instantiations of the list and pointer templates, which cost more than the readers."""
    out = ["// ---- Readers from JSON text (record_readers.h) " + "-" * 46 + "\n",
           "namespace protocol::detail {\n"]
    readable = {r.name for r in read_records(model)}
    for r in (i for i in area.items if isinstance(i, Record) and i.name in readable):
        if len(r.fields) > 64:
            raise DefinitionError(f"{r.name}: the reader counts 64 fields at most")
        if any(f.name == "__className__" for f in r.fields):
            raise DefinitionError(f"{r.name}: no field may be called __className__")
        fresh = [(index, f) for index, f in enumerate(r.fields) if f.default in FRESH_DEFAULTS]
        required = sum(1 << index for index, f in enumerate(r.fields)
                       if not f.optional and f.default is None)
        out += definition("void", f"RecordReader<{r.name}>::read(JsonReader &in, "
                                  f"std::shared_ptr<{r.name}> &value) {{")
        keys = "nullptr"
        if r.fields:
            out.append("    static constexpr std::string_view keys[] = {" +
                       ", ".join(f'"{f.name}"' for f in r.fields) + "};")
            keys = "keys"
        out.append(f"    static constexpr JsonReader::Fields fields{{{keys}, {len(r.fields)}, "
                   f'"{wire_class_name(model, r)}"}};')
        if fresh and not r.exception:
            # Fresh defaults are drawn only for the fields that the text leaves out.
            placeholders = ", ".join(f".{f.name} = {{}}" for _, f in fresh)
            out.append(f"    auto record = std::make_shared<{r.name}>({r.name}{{{placeholders}}});")
        else:
            out.append(f"    auto record = std::make_shared<{r.name}>();")
        out += ["    JsonReader::Object object(fields);", "    in.beginRecord();"]
        if r.fields:
            out += ["    for (int field = in.nextField(object); field >= 0; "
                    "field = in.nextField(object)) {", "        switch (field) {"]
            for index, f in enumerate(r.fields):
                out += [f"        case {index}:", f"            {reader_statement(model, f)}",
                        "            break;"]
            out += ["        }", "    }"]
        else:
            out.append("    in.nextField(object);")
        out.append(f"    in.endRecord(object, {required:#x});")
        for index, f in fresh:
            out += [f"    if (!object.has({index}))",
                    f"        record->{f.name} = {model.cpp_default(f)};"]
        out += ["    value = std::move(record);", "}\n"]
    out.append("}  // namespace protocol::detail\n")
    return "\n".join(out)


def generate_records_header(model):
    out = [note(ALL_RECORDS), "#pragma once\n",
           "// Every record of the protocol and of the sign-in modules.\n"]
    includes = [f"{area.source}.h" for area in model.areas] + ["protocol/generated/forms.h"]
    out += [f'#include "{include}"' for include in sorted(includes)]
    out.append("")
    return "\n".join(out)


def table_entries(model, module):
    lines = []
    for item in (i for a in model.areas for i in a.items if i.module == module):
        decode = "decodeRecordAs" if isinstance(item, Record) else "decodeEnumAs"
        lines.append(f'{{"{item.name}", &{decode}<{item.name}>}},')
    return lines


def static_table(model, module, indent):
    entries = table_entries(model, module)
    if not entries:
        return [f"{indent}static const ClassNameTable table;"]
    return ([f"{indent}static const ClassNameTable table{{"] +
            [f"{indent}    {entry}" for entry in entries] + [f"{indent}}};"])


def generate_class_names(model):
    out = [note(ALL_RECORDS), '#include "protocol/serializer/class_names.h"\n',
           '#include "protocol/serializer/protocol.h"\n', "namespace protocol::detail {\n",
           "const ClassNameTable &ownClassNames() {"]
    out += static_table(model, None, "    ")
    out += ["    return table;", "}\n", "const ClassNameTable &moduleClassNames(Module module) {",
            "    switch (module) {"]
    for module in model.modules.values():
        out.append(f"    case Module::{module.name}: {{")
        out += static_table(model, module.name, "        ")
        out += ["        return table;", "    }"]
    out += ["    case Module::own:", "        break;", "    }", "    return ownClassNames();", "}\n",
            "}  // namespace protocol::detail\n"]
    return "\n".join(out)


def generate_modules_header(model):
    modules = list(model.modules.values())
    longest = max(len(m.chain) for m in modules)
    out = [note(model.modules_source), "#pragma once\n", "#include <cstddef>",
           "#include <cstdint>", "#include <string_view>\n", "namespace protocol {\n",
           "// Where a record or enumeration comes from: our own protocol, or one of the sign-in modules,",
           "// whose class names travel with the module's prefix. The modules come in the order the",
           "// serializer tries their prefixes."]
    enumerators = ["own"] + [m.name for m in modules]
    single = f"enum class Module : std::uint8_t {{ {', '.join(enumerators)} }};"
    if len(single) <= 100:
        out.append(single + "\n")
    else:
        out.append("enum class Module : std::uint8_t {")
        out += [f"    {e}," for e in enumerators[:-1]] + [f"    {enumerators[-1]}", "};\n"]
    out += ["inline constexpr std::size_t signInModuleCount = " + str(len(modules)) + ";",
            "// The longest chain of other modules that one module's serializer hands names to.",
            f"inline constexpr std::size_t longestModuleChain = {max(longest, 1)};\n",
            "// The index-th sign-in module, counted from 0.",
            "constexpr Module signInModule(std::size_t index) {",
            "    return Module(index + 1);", "}\n",
            "// The class-name prefix of a sign-in module, dot included; empty for our own types.",
            "constexpr std::string_view modulePrefix(Module module) {", "    switch (module) {",
            "    case Module::own:", "        return {};"]
    for module in modules:
        out += [f"    case Module::{module.name}:", f'        return "{module.prefix}";']
    out += ["    }", "    return {};", "}\n", "}  // namespace protocol\n"]
    return "\n".join(out)


def generate_module_protocols_header(model):
    out = [note(model.modules_source), "#pragma once\n",
           '#include "protocol/serializer/module_protocol.h"\n', "namespace protocol {\n"]
    for module in model.modules.values():
        name = module.protocol_class
        out += [f"// The serializer of the sign-in module {module.wire_name}.",
                f"class {name} : public ModuleProtocol {{", "public:",
                f"    static const {name} &instance();\n", "private:", f"    {name}();", "};\n"]
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def generate_module_protocols_source(model):
    modules = list(model.modules.values())
    out = [note(model.modules_source), '#include "protocol/generated/module_protocols.h"\n',
           "namespace protocol {\n"]
    for module in modules:
        name = module.protocol_class
        chain = "{" + ", ".join(f"Module::{m}" for m in module.chain) + "}"
        head = f"    : ModuleProtocol(Module::{module.name}, "
        if len(head + chain + ") {}") <= 100:
            init = [head + chain + ") {}"]
        else:
            init = [head.rstrip(), " " * len("    : ModuleProtocol(") + chain + ") {}"]
        out += [f"{name}::{name}()"] + init
        out += [f"const {name} &{name}::instance() {{", f"    static const {name} protocol;",
                "    return protocol;", "}\n"]
    out += ["const ModuleProtocol &detail::moduleProtocol(Module module) {", "    switch (module) {"]
    for module in modules[:-1]:
        out += [f"    case Module::{module.name}:",
                f"        return {module.protocol_class}::instance();"]
    out += [f"    case Module::{modules[-1].name}:", "    case Module::own:", "        break;", "    }",
            f"    return {modules[-1].protocol_class}::instance();", "}\n",
            "}  // namespace protocol\n"]
    return "\n".join(out)


def generate_module_callers_header(model):
    out = [note(model.modules_source), "#pragma once\n",
           '#include "protocol/client/module_caller.h"\n', "namespace protocol {\n"]
    modules = list(model.modules.values())
    for module in modules:
        out += [f"class {module.caller} : public ModuleCaller {{", "public:"]
        if module.groups:
            out.append(f"    explicit {module.caller}(ClientBase *client);\n")
            out += [f"    ModuleEndpointGroup {group};" for group in module.groups]
        else:
            out.append("    using ModuleCaller::ModuleCaller;")
        out.append("};\n")
    out += ["// The callers of the sign-in modules.", "struct Modules {",
            "    explicit Modules(ClientBase *client)"]
    out += [f"        {', ' if index else ': '}{m.member}(client)" for index, m in enumerate(modules)]
    out[-1] += " {}\n"
    out += [f"    {m.caller} {m.member};" for m in modules]
    out += ["};\n", "}  // namespace protocol\n"]
    return "\n".join(out)


def generate_module_callers_source(model):
    out = [note(model.modules_source), '#include "protocol/generated/module_callers.h"\n',
           "namespace protocol {\n"]
    for module in model.modules.values():
        if not module.groups:
            continue
        out += [f"{module.caller}::{module.caller}(ClientBase *client)",
                "    : ModuleCaller(client)"]
        out += [f'    , {group}(client, QStringLiteral("{module.wire_name}.{group}"))'
                for group in module.groups]
        if len(out[-1] + " {}") <= 100:
            out[-1] += " {}\n"
        else:
            out[-1] += " {"
            out.append("}\n")
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def generate_client_groups_header(model, groups):
    out = [note(model.endpoints_source, model.modules_source), "#pragma once\n",
           '#include "protocol/client/client_base.h"', '#include "protocol/generated/endpoints.h"',
           '#include "protocol/generated/module_callers.h"',
           '#include "protocol/values/ordered_map.h"\n', "#include <QString>\n",
           "namespace protocol {\n",
           "// The client's endpoint groups and module callers as members, and its lookups of them.",
           "class ClientGroups : public ClientBase {", "public:",
           "    explicit ClientGroups(const QString &serverUrl, ClientTimeouts timeouts = {});\n"]
    out += [f"    {group_class(g)} {g.name}{{this}};" for g in groups]
    out += ["    Modules modules{this};\n",
            "    // Every group by its wire name, in member order.",
                    "    const OrderedMap<QString, EndpointGroup *> &endpointRefLookup() const { return endpoints_; }",
            "    // Every module caller by its lookup name, in member order.",
            "    const OrderedMap<QString, ModuleCaller *> &moduleLookup() const { return modules_; }\n",
            "private:", "    OrderedMap<QString, EndpointGroup *> endpoints_;",
            "    OrderedMap<QString, ModuleCaller *> modules_;", "};\n", "}  // namespace protocol\n"]
    return "\n".join(out)


def generate_client_groups_source(model, groups):
    out = [note(model.endpoints_source, model.modules_source),
           '#include "protocol/generated/client_groups.h"\n', "namespace protocol {\n",
           "ClientGroups::ClientGroups(const QString &serverUrl, ClientTimeouts timeouts)",
           "    : ClientBase(serverUrl, timeouts) {"]
    out += [f"    endpoints_.insertOrAssign({g.name}.name(), &{g.name});" for g in groups]
    for m in model.modules.values():
        line = f'    modules_.insertOrAssign(QStringLiteral("{m.lookup}"), &modules.{m.member});'
        if len(line) > 100:
            line = (f'    modules_.insertOrAssign(QStringLiteral("{m.lookup}"),\n'
                    f'                            &modules.{m.member});')
        out.append(line)
    out += ["}\n", "}  // namespace protocol\n"]
    return "\n".join(out)


SAMPLE_UUID = "6f9619ff-8b86-4011-b42d-00c04fc964ff"
SAMPLE_TIME = "2024-03-05T06:07:08.123456Z"


def sample_value(model, t, name, depth):
    if depth > 8:
        raise DefinitionError(f"records nest each other without end at {name}")
    if t.kind == "base":
        return {"int": 7, "double": 2.5, "String": f"text of {name}", "bool": True,
                "Uuid": SAMPLE_UUID, "DateTime": SAMPLE_TIME}[t.name]
    if t.kind == "named":
        if model.is_enum(t):
            values = model.enums[t.name].values
            return values[-1] if len(values) > 1 else values[0]
        return sample_record(model, model.records[t.name], full=depth < 1, depth=depth + 1,
                             with_defaults=True)
    if t.kind == "set":
        return [sample_value(model, t.element, name + "1", depth),
                sample_value(model, t.element, name + "2", depth)]
    if t.kind == "list":
        return [sample_value(model, t.element, name, depth)]
    return {"key": sample_value(model, t.element, name, depth)}


def sample_record(model, record, full, depth=0, with_defaults=False):
    sample = {"__className__": (model.modules[record.module].prefix if record.module else "") +
              record.name}
    for f in record.fields:
        if full or (not f.optional and (f.default is None or with_defaults)):
            sample[f.name] = sample_value(model, f.type, f.name, depth)
    return sample


def generate_samples(model):
    """Sample JSON of every record and enumeration, for the tests: each record with every field
    set, and with only the fields that have no default, and which keys it writes back then."""
    import json
    records = {}
    for record in model.records.values():
        records[record.name] = {
            "module": record.module or "own",
            "full": sample_record(model, record, full=True),
            "minimal": sample_record(model, record, full=False),
            "minimalKeys": ["__className__"] + [f.name for f in record.fields
                                                if not f.optional],
        }
    enums = {e.name: {"module": e.module or "own", "values": e.values,
                      "fallback": e.fallback} for e in model.enums.values()}
    return json.dumps({"records": records, "enums": enums}, ensure_ascii=False, indent=1) + "\n"


@dataclass
class Parameter:
    name: str
    type: Optional[Type]
    optional: bool
    constant: Optional[str]  # JSON text of a value the method always sends


@dataclass
class Method:
    name: str
    parameters: list
    result: Optional[Type]  # None for void
    optional_result: bool
    stream: bool
    authenticated: bool


@dataclass
class Group:
    name: str
    base: str
    methods: list = field(default_factory=list)


def parse_endpoints(path):
    groups = []
    for where, line in definition_lines(path):
        if not line[0].isspace():
            match = re.fullmatch(r"group\s+(\w+)\s*:\s*(\w+)", line)
            if not match:
                raise DefinitionError(f"{where}: expected 'group name : Base'")
            groups.append(Group(match.group(1), match.group(2)))
            continue
        match = re.fullmatch(r"\s+(noauth\s+)?(\w+)\((.*)\)\s*->\s*(stream\s+)?(.+?)(\?)?",
                             line)
        if not match or not groups:
            raise DefinitionError(f"{where}: cannot read the method '{line.strip()}'")
        noauth, name, parameters_text, stream, result_text, optional = match.groups()
        parameters = []
        for part in filter(None, (p.strip() for p in parameters_text.split(","))):
            constant = re.fullmatch(r"(\w+)\s*=\s*(.+)", part)
            if constant:
                parameters.append(Parameter(constant.group(1), None, False, constant.group(2)))
                continue
            typed = re.fullmatch(r"(\w+)\s*:\s*(.+?)(\?)?", part)
            if not typed:
                raise DefinitionError(f"{where}: cannot read the argument '{part}'")
            parameters.append(Parameter(typed.group(1), parse_type(typed.group(2), where),
                                        bool(typed.group(3)), None))
        result = None if result_text == "void" else parse_type(result_text, where)
        groups[-1].methods.append(Method(name, parameters, result, bool(optional),
                                         bool(stream), not noauth))
    return groups


def group_class(group):
    return "Endpoint" + group.name[0].upper() + group.name[1:]


def parameter_type(model, p):
    inner = model.cpp(p.type)
    return f"std::optional<{inner}>" if p.optional else inner


def result_type(model, m):
    inner = model.cpp(m.result)
    if m.optional_result and not model.is_record(m.result):
        return f"std::optional<{inner}>"
    return inner  # an absent record is a null pointer


def method_signature(model, m):
    """The return type and parameter list of an endpoint method; constants are no parameters."""
    params = ", ".join(f"{parameter_type(model, p)} {p.name}" for p in m.parameters
                       if p.constant is None)
    if m.stream:
        return f"QCoro::AsyncGenerator<{model.cpp(m.result)}>", params
    return f"QCoro::Task<{'void' if m.result is None else result_type(model, m)}>", params


def generate_endpoints_header(model, groups):
    out = [note(model.endpoints_source), "#pragma once\n",
           '#include "protocol/client/endpoint_group.h"',
           '#include "protocol/generated/model_fwd.h"',
           '#include "protocol/values/record_support.h"\n',
           "#include <QCoro/QCoroAsyncGenerator>",
           "#include <QCoro/QCoroTask>\n", "namespace protocol {\n"]
    for g in groups:
        out.append(f"class {group_class(g)} : public {g.base} {{")
        out.append("public:")
        out.append(f"    using {g.base}::{g.base};")
        out.append(f'    QString name() const override {{ return QStringLiteral("{g.name}"); }}')
        for m in g.methods:
            ret, params = method_signature(model, m)
            out.append(f"    {ret} {m.name}({params});")
        out.append("};\n")
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def generate_endpoints_source(model, groups):
    out = [note(model.endpoints_source),
           '#include "protocol/generated/endpoints.h"\n',
           '#include "protocol/client/call_method.h"',
           '#include "protocol/client/stream_method.h"\n', "namespace protocol {\n"]
    for g in groups:
        for m in g.methods:
            ret, params = method_signature(model, m)
            out.append(f"{ret} {group_class(g)}::{m.name}({params}) {{")
            out.append("    Json arguments = Json::object();")
            for p in m.parameters:
                value = f"Json::parse(R\"({p.constant})\")" if p.constant else f"toJsonValue({p.name})"
                if p.constant == "null":
                    value = "Json(nullptr)"
                out.append(f'    arguments["{p.name}"] = {value};')
            auth = "Auth::required" if m.authenticated else "Auth::none"
            call_args = f'client(), this->name(), QStringLiteral("{m.name}"), std::move(arguments), {auth}'
            if m.stream:
                out.append(f"    return streamMethod<{model.cpp(m.result)}>({call_args});")
            elif m.result is None:
                out.append(f"    co_await callMethod<void>({call_args});")
            elif m.optional_result and model.is_record(m.result):
                inner = model.cpp(m.result)
                out.append(f"    co_return (co_await callMethod<std::optional<{inner}>>({call_args}))"
                           f".value_or(nullptr);")
            else:
                out.append(f"    co_return co_await callMethod<{result_type(model, m)}>({call_args});")
            out.append("}\n")
    out.append("}  // namespace protocol\n")
    return "\n".join(out)


def read_class_names(path):
    """The wire class names of a class-name list: one a line, "#" comments."""
    names = {}
    for where, line in definition_lines(path):
        name = line.strip()
        if name in names:
            raise DefinitionError(f"{where}: {name} is listed twice")
        names[name] = where
    return names


def check_class_names(model, path):
    """Every record and enumeration is in the server's list of class names, and nothing else."""
    listed = read_class_names(path)
    defined = {}
    for area in model.areas:
        for item in area.items:
            prefix = model.modules[item.module].prefix if item.module else ""
            defined[prefix + item.name] = area.definition
    missing = [f"{name} (in {source})" for name, source in defined.items() if name not in listed]
    unknown = [f"{listed[name]}: {name}" for name in listed if name not in defined]
    if missing:
        raise DefinitionError(f"{path} lacks the class names " + ", ".join(missing))
    if unknown:
        raise DefinitionError("no definition has the listed class names " + ", ".join(unknown))


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    output, root, class_names, files = argv[1], argv[2], argv[3], argv[4:]
    areas, list_forms, map_forms, groups = [], [], [], []
    try:
        module_files = [p for p in files if os.path.basename(p) == "modules.records"]
        if len(module_files) != 1:
            raise DefinitionError("expected exactly one modules.records")
        modules = parse_modules(module_files[0])
        endpoint_files, forms_files = [], []
        for path in files:
            if path in module_files:
                continue
            if path.endswith(".endpoints"):
                groups += parse_endpoints(path)
                endpoint_files.append(repository_path(path))
                continue
            relative = os.path.relpath(os.path.splitext(path)[0], root)
            area, lists, maps = parse_file(path, relative, modules)
            area.definition = repository_path(path)
            list_forms += lists
            map_forms += maps
            if lists or maps:
                forms_files.append(area.definition)
            if area.items:
                areas.append(area)
        model = Model(areas, list_forms, map_forms, modules)
        model.modules_source = repository_path(module_files[0])
        model.endpoints_source = " and ".join(endpoint_files) or "no endpoint definitions"
        model.forms_source = " and ".join(forms_files) or "no form definitions"
        for g in groups:
            for m in g.methods:
                for t in [p.type for p in m.parameters if p.type] + [m.result]:
                    if t is not None:
                        model.check_type(t, f"{g.name}.{m.name}")
        check_class_names(model, class_names)
    except DefinitionError as error:
        print(f"generate_records: {error}", file=sys.stderr)
        return 1
    generated = os.path.join(output, "protocol", "generated")
    outputs = {
        "modules.h": generate_modules_header(model),
        "model_fwd.h": generate_fwd(model),
        "forms.h": generate_forms(model),
        "records.h": generate_records_header(model),
        "class_names.cpp": generate_class_names(model),
        "record_samples.json": generate_samples(model),
        "endpoints.h": generate_endpoints_header(model, groups),
        "endpoints.cpp": generate_endpoints_source(model, groups),
        "module_protocols.h": generate_module_protocols_header(model),
        "module_protocols.cpp": generate_module_protocols_source(model),
        "module_callers.h": generate_module_callers_header(model),
        "module_callers.cpp": generate_module_callers_source(model),
        "client_groups.h": generate_client_groups_header(model, groups),
        "client_groups.cpp": generate_client_groups_source(model, groups),
        "record_readers.h": generate_readers_header(model),
    }
    for name, text in outputs.items():
        write_if_changed(os.path.join(generated, name), text)
    for area in areas:
        base = os.path.join(output, area.source)
        write_if_changed(base + ".h", generate_header(model, area))
        write_if_changed(base + ".cpp",
                         generate_source(model, area) + "\n" + generate_reader_section(model, area))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
