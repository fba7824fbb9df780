/*
 * Checks reading, writing and naming of records and enumerations against samples produced from the
 * definitions and against the list of published class names. Data enters as parsed JSON, goes
 * through a record's fromJson or through a Protocol by type or by class name, and is then compared
 * as dumped text, key order, class name or exception. Comparing text makes key order and number
 * form count as well as content. The samples and the name list are each loaded on first use and
 * not changed afterwards, so tests that alter a sample work on a copy and no test depends on
 * another having run.
 */
#include "protocol/record_samples.h"
#include "protocol/serializer/protocol.h"
#include "support/expect_failure.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace protocol;

namespace {

using test_support::messageOf;

const Protocol &serializer() {
    return Protocol::instance();
}

Json json(std::string_view text) {
    return parseJson(text);
}

// Returns the keys in the order the object holds them. Json keeps insertion order, which is what
// lets the tests check that fields are written in declaration order.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(Records, EveryRecordRoundTripsWithItsKeysInDeclarationOrder) {
    // The pinned total makes a lost or added record noticeable. It must move together with the 118
    // own records counted in the class-name test below; the other 18 belong to modules.
    ASSERT_EQ(recordSamples()["records"].size(), 136u);
    for (const auto &[name, sample] : recordSamples()["records"].items()) {
        SCOPED_TRACE(name);
        const Json &full = sample["full"];
        // The sample's key is the bare name, while "__className__" holds the wire name with any
        // module prefix. Reading needs the wire name, but className() on the result gives the bare
        // one.
        const std::string className = full["__className__"].get<std::string>();
        const Value value = serializer().deserializeByClassName(className, full);
        const AnyRecord *record = value.get<AnyRecord>();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->className(), name);
        EXPECT_EQ(dumpJson(record->toJson()), dumpJson(full));

        // The minimal form leaves out each field that has a default. Writing it back shows which
        // of them reappear: filled-in defaults have a key, and absent optionals have none.
        const Value minimal = serializer().deserializeByClassName(className, sample["minimal"]);
        ASSERT_NE(minimal.get<AnyRecord>(), nullptr);
        EXPECT_EQ(keysOf(minimal.get<AnyRecord>()->toJson()),
                  sample["minimalKeys"].get<std::vector<std::string>>());
    }
}

// The wire class names the server publishes, from the list beside the definitions (which the
// generator holds the definitions to): a module's names carry its prefix.
const std::vector<std::string> &publishedClassNames() {
    static const std::vector<std::string> names = [] {
        QFile file(QStringLiteral(CLASS_NAMES_PATH));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw std::runtime_error("cannot open " CLASS_NAMES_PATH);
        std::vector<std::string> read;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            // Blank lines and lines starting with '#' are skipped. Order and repeated names are
            // kept, so the test that looks for duplicates can still see them.
            if (!line.isEmpty() && !line.startsWith('#'))
                read.push_back(line.toStdString());
        }
        return read;
    }();
    return names;
}

// A published name without its module's prefix, and the module's name as the samples write it.
std::pair<std::string, std::string> splitClassName(const std::string &name) {
    // Splits at the first dot: "sign_in_core_module.SignInUser" gives {"SignInUser",
    // "sign_in_core_module"}, and "Spectrum" gives {"Spectrum", "own"}.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return {name, "own"};
    return {name.substr(dot + 1), name.substr(0, dot)};
}

TEST(ClassNames, EveryPublishedNameDecodesByNameAndNamesItselfBack) {
    // The test takes two passes. The first compares the published names with the definitions as
    // sets, and the second sends each name through an envelope and asks the decoded value for its
    // name.
    std::set<std::string> ownRecords, ownEnums, published;
    for (const std::string &name : publishedClassNames()) {
        EXPECT_TRUE(published.insert(name).second) << name << " is listed twice";
        // An own name that is not among the records is counted as an enumeration without a further
        // look. A name with no definition at all therefore lands in ownEnums, where the count or
        // the set comparison below exposes it.
        const auto [bare, module] = splitClassName(name);
        if (module != "own")
            continue;
        (recordSamples()["records"].contains(bare) ? ownRecords : ownEnums).insert(bare);
    }
    // 118 records and 37 enumerations make up the 155 own types expected below, so adding an own
    // type means changing two of these three numbers.
    ASSERT_EQ(ownRecords.size(), 118u);
    ASSERT_EQ(ownEnums.size(), 37u);
    std::set<std::string> defined;
    for (const auto &[name, sample] : recordSamples()["records"].items())
        if (sample["module"] == "own")
            defined.insert(name);
    for (const auto &[name, sample] : recordSamples()["enums"].items())
        if (sample["module"] == "own")
            defined.insert(name);
    EXPECT_EQ(defined.size(), 155u) << "an own type is defined that the class-name table lacks";
    std::set<std::string> listedOwn = ownRecords;
    listedOwn.insert(ownEnums.begin(), ownEnums.end());
    // Equal sets mean agreement both ways: nothing is published without a definition, and nothing
    // is defined without being published.
    EXPECT_EQ(listedOwn, defined);

    for (const std::string &name : publishedClassNames()) {
        SCOPED_TRACE(name);
        const std::string bare = splitClassName(name).first;
        Json envelope = Json::object();
        envelope["className"] = name;
        if (recordSamples()["records"].contains(bare)) {
            const Json &sample = recordSamples()["records"][bare]["full"];
            EXPECT_EQ(sample["__className__"], name);
            envelope["data"] = sample;
            const Value value = serializer().deserializeByClassName(envelope);
            ASSERT_NE(value.get<AnyRecord>(), nullptr);
            EXPECT_EQ(value.get<AnyRecord>()->className(), bare);
            // The protocol reports the published name with its prefix, both for the decoded value
            // and for the JSON that it writes. className() just above gives the bare name.
            EXPECT_EQ(serializer().getClassNameForObject(value), name);
            EXPECT_EQ(serializer().getClassNameForObject(value.get<AnyRecord>()->toJson()), name);
        } else {
            ASSERT_TRUE(recordSamples()["enums"].contains(bare)) << "no definition";
            const Json &values = recordSamples()["enums"][bare]["values"];
            // back() on an empty list is undefined, so the test stops here if an enumeration has
            // no values.
            ASSERT_FALSE(values.empty());
            envelope["data"] = values.back();
            const Value value = serializer().deserializeByClassName(envelope);
            ASSERT_NE(value.get<EnumValue>(), nullptr);
            EXPECT_EQ(value.get<EnumValue>()->type().className, bare);
            EXPECT_EQ(value.get<EnumValue>()->name(), values.back().get<std::string>());
            EXPECT_EQ(serializer().getClassNameForObject(value), name);
            // An enumeration travels as its bare value name, without a class name of its own, so
            // the envelope is what tells its type.
            EXPECT_EQ(toJsonValue(value), values.back());
        }
    }
}

TEST(ClassNames, ModulePrefixesHaveTheServersLengths) {
    // The lengths include the closing dot: "sign_in_core_module." has 20 characters. The SMS core
    // and SMS hash prefixes are both 24 long, so length cannot tell them apart, and the set of
    // distinct prefixes below does.
    const struct {
        Module module;
        std::size_t length;
    } rows[] = {{Module::signInCore, 20}, {Module::signInIdp, 19}, {Module::smsCore, 24},
                {Module::smsHash, 24},    {Module::smsCrypto, 26}, {Module::wechatCore, 27}};
    std::set<std::string_view> distinct;
    for (const auto &row : rows) {
        EXPECT_EQ(modulePrefix(row.module).size(), row.length);
        EXPECT_TRUE(modulePrefix(row.module).ends_with('.'));
        distinct.insert(modulePrefix(row.module));
    }
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(Records, ServerNodeReadsItsDefaults) {
    // Leaves out id and kind, so both must come from their defaults.
    const Json minimal = json(R"({"childrenIds":[],"title":"","problems":[]})");
    const auto first = ServerNode::fromJson(minimal);
    const auto second = ServerNode::fromJson(minimal);
    EXPECT_NE(first->id, second->id) << "each read draws a fresh id";
    const std::string id = toJsonValue(first->id).get<std::string>();
    // Index 14 is the version digit of a UUID's text: eight digits, a dash, four digits and
    // another dash come before it. A '4' marks a random UUID.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(first->kind, ServerNodeKind::problem);
    // The || chain is true if any one of the four is set, so this expects all of them to be
    // absent.
    EXPECT_FALSE(first->ps || first->introBody || first->todoCount || first->tags);
    // The defaults for id and kind are written out although the input lacked them, whereas the
    // four absent optionals leave no key at all. The empty lists keep their keys.
    EXPECT_EQ(keysOf(first->toJson()),
              (std::vector<std::string>{"__className__", "id", "childrenIds", "title", "kind",
                                        "problems"}));
    EXPECT_EQ(first->toJson()["problems"], Json::array());

    const struct {
        const char *kind;
        ServerNodeKind expected;
    } kinds[] = {{"section", ServerNodeKind::section},
                 {"Section", ServerNodeKind::problem},
                 {"folder", ServerNodeKind::problem}};
    // Names are matched with case, so "Section" is as unknown as "folder" and falls back to
    // problem.
    for (const auto &row : kinds) {
        Json withKind = minimal;
        withKind["kind"] = row.kind;
        EXPECT_EQ(ServerNode::fromJson(withKind)->kind, row.expected) << row.kind;
    }
    // The fallback covers unknown names only. A number is not a name at all, so it is refused.
    Json numericKind = minimal;
    numericKind["kind"] = 3;
    EXPECT_THROW(ServerNode::fromJson(numericKind), TypeError);
}

TEST(Records, RequiredOptionalAndDefaultedFieldsReadByTheirRules) {
    const auto problem = Problem::fromJson(json(R"({"__className__":"Problem"})"));
    EXPECT_FALSE(problem->needUpdate);
    EXPECT_EQ(dumpJson(problem->toJson()), R"({"__className__":"Problem","needUpdate":false})");

    // The UUID is given in upper case to show that reading accepts it, while the text written back
    // below has it in lower case. The null tempId is dropped on writing.
    const std::string content =
        R"({"content":"c","answer":"a","cosIndexes":[],"authUserId":"6F9619FF-8B86-4011-B42D-00C04FC964FF","tempId":null})";
    const auto read = ProblemContent::fromJson(json(content));
    EXPECT_TRUE(read->cosIndexes.isEmpty());
    EXPECT_FALSE(read->tempId.has_value()) << "null reads as absent";
    EXPECT_EQ(dumpJson(read->toJson()),
              R"({"__className__":"ProblemContent","content":"c","answer":"a","cosIndexes":[],)"
              R"("authUserId":"6f9619ff-8b86-4011-b42d-00c04fc964ff"})");

    // Each round takes a fresh copy with a single key removed, so a failure can be put down to
    // that field. cosIndexes shows that a list must be present even though it may be empty.
    for (const char *missing : {"authUserId", "cosIndexes", "content"}) {
        Json without = json(content);
        without.erase(missing);
        EXPECT_THROW(ProblemContent::fromJson(without), TypeError) << missing;
    }

    // Booleans take 0 and 1; a missing required boolean is an unknown type, not a type error.
    const struct {
        const char *needsPassword;
        std::optional<bool> expected;
    } booleans[] = {{"true", true}, {"1", true},      {"0", false},
                    {"2", {}},      {"\"true\"", {}}, {"null", {}}};
    // An empty expected value marks input that must throw. needsPassword is pasted in as raw JSON,
    // so "\"true\"" arrives as a string and not as a boolean.
    for (const auto &row : booleans) {
        const Json data =
            json(std::string(R"({"token":"t","needsPassword":)") + row.needsPassword + "}");
        if (row.expected) {
            EXPECT_EQ(SmsVerifyLoginResult::fromJson(data)->needsPassword, *row.expected);
        } else {
            EXPECT_THROW(SmsVerifyLoginResult::fromJson(data), TypeNotFoundError)
                << row.needsPassword;
        }
    }

    // Reals take integers; integers refuse reals.
    const auto quote =
        SeatFeeQuoteResult::fromJson(recordSamples()["records"]["SeatFeeQuoteResult"]["full"]);
    EXPECT_TRUE(quote);
    // This makes a copy, so the change below does not reach the shared samples that other tests
    // read.
    Json stats = recordSamples()["records"]["InviteStatsResult"]["full"];
    stats["currentBonusRate"] = 1;
    // The integer 1 becomes a real on reading and is written as "1.0", so the text shows which
    // type the field has.
    EXPECT_EQ(dumpJson(InviteStatsResult::fromJson(stats)->toJson()["currentBonusRate"]), "1.0");
    // 3.0 is refused although it is a whole number: the decision rests on the kind of JSON number
    // and not on its value.
    Json node = json(R"({"childrenIds":[],"title":"","problems":[],"todoCount":3.0})");
    EXPECT_THROW(ServerNode::fromJson(node), TypeError);
}

TEST(Records, TimestampsAndEnumerationsInRecords) {
    // A time may arrive as a number, yet it is written back as ISO text in UTC with three
    // decimals. Zero is the epoch in any unit, so this says nothing about the unit of the number.
    const auto session = WechatWebLoginSessionInit::fromJson(
        json(R"({"state":"s","sessionSecret":"x","qrConnectUrl":"u","expiresAt":0})"));
    EXPECT_EQ(session->toJson()["expiresAt"], "1970-01-01T00:00:00.000Z");

    Json result = recordSamples()["records"]["SyncResult"]["full"];
    // SyncErrorCode has no fallback, so an unknown name inside a record raises an error that
    // quotes both the value and the enumeration.
    result["errorCode"] = "later";
    EXPECT_EQ(messageOf<ArgumentError>([&] { SyncResult::fromJson(result); }),
              R"(Value "later" cannot be converted to "SyncErrorCode")");
    EXPECT_EQ(enumText(SyncErrorCode::staleSnapshot),
              QStringLiteral("SyncErrorCode.staleSnapshot"));

    // Each row gives an enumeration an unknown name and expects the value that it falls back to.
    // The last two need the module prefix, because the own protocol finds module types only by
    // their prefixed names.
    const struct {
        const char *className;
        const char *name;
        const char *expected;
    } fallbacks[] = {
        {"ServerNodeKind", "later", "problem"},
        {"SolutionSegmentType", "later", "logical"},
        {"SolutionSegmentRole", "later", "main"},
        {"SolutionSegmentEdgeType", "later", "next"},
        {"SolutionEvidenceRelation", "later", "all"},
        {"SolutionEvidencePremiseSource", "later", "currentConditions"},
        {"DegradeLevel", "later", "normal"},
        {"sign_in_sms_core_module.SmsLoginExceptionReason", "later", "unknown"},
        {"sign_in_sms_core_module.SmsBindFinishDecision", "later", "registerNew"},
    };
    for (const auto &row : fallbacks) {
        SCOPED_TRACE(row.className);
        const Value value = serializer().deserializeByClassName(row.className, Json(row.name));
        ASSERT_NE(value.get<EnumValue>(), nullptr);
        EXPECT_EQ(value.get<EnumValue>()->name(), row.expected);
    }
    // Every other enumeration refuses an unknown name.
    for (const auto &[name, sample] : recordSamples()["enums"].items()) {
        // Enumerations with a fallback are covered by the table above. The samples themselves
        // decide which are left, so a new enumeration without a fallback is checked here with no
        // edit.
        if (!sample["fallback"].is_null())
            continue;
        SCOPED_TRACE(name);
        // Each module enumeration that gets this far is looked up under the SMS core prefix. One
        // from another module would need its own prefix here. The error message uses the bare name
        // in both cases.
        const std::string className =
            sample["module"] == "own" ? name : "sign_in_sms_core_module." + name;
        EXPECT_EQ(messageOf<ArgumentError>(
                      [&] { serializer().deserializeByClassName(className, Json("later")); }),
                  "Value \"later\" cannot be converted to \"" + name + "\"");
    }
}

TEST(Records, CopyWithSharesNothingAndTellsAbsentFromNotGiven) {
    const auto node = serializer().deserialize<std::shared_ptr<ServerNode>>(
        recordSamples()["records"]["ServerNode"]["full"]);
    ASSERT_FALSE(node->problems.isEmpty());
    ASSERT_TRUE(node->problems[0]->content);

    // Only the title is named, so the other fields come from the source. Nested records are copied
    // and not shared: the problem and its content are new objects further down, yet the problem's
    // text is the same.
    const auto retitled = node->copyWith({.title = QStringLiteral("new")});
    EXPECT_EQ(retitled->id, node->id);
    EXPECT_EQ(retitled->title, QStringLiteral("new"));
    EXPECT_EQ(retitled->childrenIds, node->childrenIds);
    EXPECT_NE(retitled->problems[0].get(), node->problems[0].get());
    EXPECT_NE(retitled->problems[0]->content.get(), node->problems[0]->content.get());
    EXPECT_EQ(dumpJson(retitled->problems[0]->toJson()), dumpJson(node->problems[0]->toJson()));
    EXPECT_EQ(retitled->ps, node->ps);

    // Passing absent clears an optional field, which is different from leaving it out. title
    // cannot be empty in that sense, so absent there keeps the old value. An optional field that
    // holds a record is cleared like any other.
    EXPECT_FALSE(node->copyWith({.ps = absent})->ps.has_value());
    EXPECT_EQ(node->copyWith({.title = absent})->title, node->title);
    EXPECT_FALSE(node->problems[0]->copyWith({.content = absent})->content);

    // Retitling leaves the source as it was.
    EXPECT_EQ(dumpJson(node->toJson()), dumpJson(recordSamples()["records"]["ServerNode"]["full"]));
}

TEST(Serializer, DecodesByRequestedTypeAfterTheClassNameCheck) {
    const Json node = recordSamples()["records"]["ServerNode"]["full"];

    // The same data can be requested as the record, as an optional of it, or as a Value, where the
    // type is found from the class name alone.
    EXPECT_TRUE(serializer().deserialize<std::shared_ptr<ServerNode>>(node));
    EXPECT_TRUE(serializer().deserialize<std::optional<std::shared_ptr<ServerNode>>>(node).value());
    EXPECT_TRUE(serializer().deserialize<Value>(node).record<ServerNode>());

    Json prefixed = node;
    // When a type is requested, the "zov." prefix does no harm to the check. A request for Value
    // has nothing but the name to go by, and the prefixed name is not one it knows.
    prefixed["__className__"] = "zov.ServerNode";
    EXPECT_TRUE(serializer().deserialize<std::shared_ptr<ServerNode>>(prefixed));
    EXPECT_THROW(serializer().deserialize<Value>(prefixed), TypeNotFoundError);

    // The data would fit ServerNode, but it carries the name of another known record. The read
    // must fail and not return a node from it.
    Json other = node;
    other["__className__"] = "Spectrum";
    EXPECT_THROW(serializer().deserialize<std::shared_ptr<ServerNode>>(other), TypeError);

    // A failure by name is dropped; the same failure by type reaches the caller.
    Json badUuid = node;
    badUuid["__className__"] = "Unknown";
    badUuid["id"] = "not-a-uuid";
    EXPECT_THROW(serializer().deserialize<std::shared_ptr<ServerNode>>(badUuid), FormatError);

    // A class name that is not a string counts as malformed data and is not treated like an
    // unknown name.
    Json numericName = node;
    numericName["__className__"] = 5;
    EXPECT_THROW(serializer().deserialize<std::shared_ptr<ServerNode>>(numericName), TypeError);
}

TEST(Serializer, DecodesEnvelopesByName) {
    // The name "null" decides the result, and the data of 5 beside it is ignored.
    EXPECT_TRUE(
        serializer().deserializeByClassName(json(R"({"className":"null","data":5})")).isNull());
    // get returns a pointer into the temporary Value, which lives only to the end of the full
    // expression, so the result is dereferenced in the same statement.
    EXPECT_EQ(*serializer()
                   .deserializeByClassName(json(R"({"className":"int","data":5})"))
                   .get<std::int64_t>(),
              5);
    // The name sets the type: the same 5 that reads as an integer above becomes a double here.
    EXPECT_EQ(*serializer()
                   .deserializeByClassName(json(R"({"className":"double","data":5})"))
                   .get<double>(),
              5.0);
    EXPECT_EQ(
        serializer()
            .deserializeByClassName(json(R"({"className":"ServerNodeKind","data":"problem"})"))
            .get<EnumValue>()
            ->as<ServerNodeKind>(),
        ServerNodeKind::problem);

    // The messages differ in how they show the name. An unknown own name is quoted whole, a name
    // with a known module prefix loses the prefix, and a missing className appears as "null". The
    // second row names a record that exists, but only under its module's prefix.
    const struct {
        const char *envelope;
        const char *message;
    } refused[] = {
        {R"({"className":"zov.ServerNode","data":{}})",
         "No deserialization found for type named zov.ServerNode"},
        {R"({"className":"SmsVerifyLoginResult","data":{}})",
         "No deserialization found for type named SmsVerifyLoginResult"},
        {R"({"className":"sign_in_sms_core_module.Nothing","data":{}})",
         "No deserialization found for type named Nothing"},
        {R"({"data":{}})", "No deserialization found for type named null"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.envelope);
        EXPECT_EQ(messageOf<FormatError>(
                      [&] { serializer().deserializeByClassName(json(row.envelope)); }),
                  row.message);
    }

    const Value login = serializer().deserializeByClassName(json(
        R"({"className":"sign_in_sms_core_module.SmsVerifyLoginResult","data":{"token":"t","needsPassword":1}})"));
    ASSERT_TRUE(login.record<SmsVerifyLoginResult>());
    EXPECT_TRUE(login.record<SmsVerifyLoginResult>()->needsPassword);
    EXPECT_EQ(serializer().getClassNameForObject(login),
              "sign_in_sms_core_module.SmsVerifyLoginResult");
    // The prefix is written into the record's own "__className__", so the text can be read back by
    // name, and the 1 given for the boolean comes out as true.
    EXPECT_EQ(
        dumpJson(login.record<SmsVerifyLoginResult>()->toJson()),
        R"({"__className__":"sign_in_sms_core_module.SmsVerifyLoginResult","token":"t","needsPassword":true})");
}

TEST(Serializer, NamesValuesAndTypes) {
    EXPECT_EQ(serializer().getClassNameForObject(json(R"({"__className__":"zov.ServerNode"})")),
              "ServerNode");
    // "zov." is removed wherever it stands in the name and not just at the front, so "Azov.B"
    // becomes "AB".
    EXPECT_EQ(serializer().getClassNameForObject(json(R"({"__className__":"Azov.B"})")), "AB");
    EXPECT_EQ(serializer().getClassNameForObject(json(R"({"a":1})")), std::nullopt);
    EXPECT_EQ(serializer().getClassNameForObject(std::int64_t(5)), "int");
    EXPECT_EQ(serializer().getClassNameForObject(5.0), "double");
    EXPECT_EQ(serializer().getClassNameForObject(QStringLiteral("x")), "String");
    EXPECT_EQ(serializer().getClassNameForObject(Timestamp()), "DateTime");
    EXPECT_EQ(serializer().getClassNameForObject(QUuid()), "UuidValue");
    EXPECT_EQ(serializer().getClassNameForObject(std::optional<int>()), "null");
    // A list has no class name, which is also why wrapping one in an envelope fails further down.
    EXPECT_EQ(serializer().getClassNameForObject(QList<std::int64_t>{1}), std::nullopt);
    EXPECT_EQ(serializer().getClassNameForObject(ServerNodeKind::section), "ServerNodeKind");
    EXPECT_EQ(serializer().getClassNameForObject(std::make_shared<SignInUser>()),
              "sign_in_core_module.SignInUser");

    // These ask about a static type, with no value at hand. Only the bare own record and
    // enumeration have an answer; an optional of the record does not. SignInUser has none here
    // either, although a SignInUser object is named with its prefix just above.
    EXPECT_EQ(Protocol::getClassNameForType<std::shared_ptr<ServerNode>>(), "ServerNode");
    EXPECT_EQ(Protocol::getClassNameForType<ServerNodeKind>(), "ServerNodeKind");
    EXPECT_EQ(Protocol::getClassNameForType<std::optional<std::shared_ptr<ServerNode>>>(),
              std::nullopt);
    EXPECT_EQ(Protocol::getClassNameForType<QList<std::shared_ptr<ServerNode>>>(), std::nullopt);
    EXPECT_EQ(Protocol::getClassNameForType<std::int64_t>(), std::nullopt);
    EXPECT_EQ(Protocol::getClassNameForType<std::shared_ptr<SignInUser>>(), std::nullopt);
}

TEST(Serializer, DecodesBaseKindsListsAndMaps) {
    EXPECT_TRUE(serializer().deserialize<bool>(Json(1)));
    EXPECT_FALSE(serializer().deserialize<bool>(Json(0)));
    // The message speaks of an int because numbers are accepted for booleans, but only 0 and 1.
    EXPECT_EQ(messageOf<TypeNotFoundError>([] { serializer().deserialize<bool>(Json(2)); }),
              "Expected int to be 0 or 1, but got 2");
    EXPECT_EQ(serializer().deserialize<double>(Json(3)), 3.0);
    EXPECT_THROW(serializer().deserialize<std::int64_t>(Json(3.5)), TypeError);
    EXPECT_THROW(serializer().deserialize<std::int64_t>(Json()), TypeError);
    EXPECT_EQ(serializer().deserialize<std::optional<std::int64_t>>(Json()), std::nullopt);

    EXPECT_EQ(serializer().deserialize<std::optional<QList<std::shared_ptr<ServerNode>>>>(Json()),
              std::nullopt);
    // A null would do for an optional, as the ServerNode list above shows, but this list type is
    // not one the protocol can read, and that is found before the data is looked at. The Spectrum
    // list likewise fails even for an empty array.
    EXPECT_THROW(
        serializer().deserialize<std::optional<QList<std::shared_ptr<ProblemIdLink>>>>(Json()),
        TypeNotFoundError);
    EXPECT_THROW(serializer().deserialize<QList<std::shared_ptr<Spectrum>>>(Json::array()),
                 TypeNotFoundError);
    EXPECT_THROW(serializer().deserialize<QList<QString>>(Json("x")), TypeError);

    const auto map =
        serializer().deserialize<OrderedMap<QString, std::int64_t>>(json(R"({"b":1,"a":2})"));
    ASSERT_EQ(map.size(), 2u);
    // The first key is "b", as in the input, so the map keeps the order of the text and does not
    // sort its keys.
    EXPECT_EQ(map.begin()->first, QStringLiteral("b"));
    EXPECT_EQ(encodeJson(map), R"({"b":1,"a":2})");
    // A Value needs a class name in its data, and a bare 1 has none, so its type cannot be told.
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_THROW((serializer().deserialize<OrderedMap<QString, Value>>(json(R"({"a":1})"))),
                 TypeNotFoundError);
    const auto anyValues = serializer().deserialize<OrderedMap<QString, Value>>(
        json(R"({"n":{"__className__":"Example","name":"x","data":1}})"));
    EXPECT_EQ(anyValues.begin()->second.record<Example>()->data, 1);

    // List items carry class names of their own.
    const auto nodes = serializer().deserialize<QList<std::shared_ptr<ServerNode>>>(
        Json::array({recordSamples()["records"]["ServerNode"]["minimal"]}));
    EXPECT_EQ(nodes.size(), 1);
}

TEST(Serializer, WrapsValuesInEnvelopes) {
    EXPECT_EQ(dumpJson(serializer().wrapInEnvelope(std::int64_t(5))),
              R"({"className":"int","data":5})");
    const auto example = std::make_shared<Example>(Example{.name = QStringLiteral("x"), .data = 2});
    // The class name appears twice, in the envelope and inside the data, because a record writes
    // its own name wherever it is used.
    EXPECT_EQ(dumpJson(serializer().wrapInEnvelope(example)),
              R"({"className":"Example","data":{"__className__":"Example","name":"x","data":2}})");
    EXPECT_EQ(messageOf<ArgumentError>([] { serializer().wrapInEnvelope(QList<std::int64_t>{1}); }),
              "Could not find class name for List<int> in serialization.");
    // The envelope goes through real text here, so both encoding and parsing are covered on the
    // way back to the record.
    const Value roundTrip =
        serializer().decodeJsonByClassName(encodeJson(serializer().wrapInEnvelope(example)));
    EXPECT_EQ(roundTrip.record<Example>()->name, QStringLiteral("x"));
}

TEST(Modules, DecodeTheirRecordsThroughTheirChains) {
    // "novel" is not a known reason, so the enumeration's fallback applies inside a module's
    // record too.
    const auto exception = serializer().deserialize<std::shared_ptr<SmsLoginException>>(
        json(R"({"__className__":"sign_in_sms_core_module.SmsLoginException","reason":"novel"})"));
    EXPECT_EQ(exception->reason, SmsLoginExceptionReason::unknown);
    EXPECT_EQ(exception->toString(),
              QStringLiteral("SmsLoginException(reason: SmsLoginExceptionReason.unknown)"));

    // fromJson on the type itself needs no class name in the data. The three optionals are absent
    // on reading and get no key when written, while the prefixed class name is added.
    const auto event = WechatWebLoginEvent::fromJson(json(R"({"status":"waiting"})"));
    EXPECT_FALSE(event->ticketId || event->message || event->expiresAt);
    EXPECT_EQ(
        dumpJson(event->toJson()),
        R"({"__className__":"sign_in_wechat_core_module.WechatWebLoginEvent","status":"waiting"})");

    // The SMS hash module hands SMS core names on to that module.
    const Value banner = SmsHashProtocol::instance().deserializeByClassName(
        "sign_in_sms_core_module.SmsSamePasswordBanner", json(R"({"enabled":true})"));
    EXPECT_TRUE(banner.record<SmsSamePasswordBanner>());
    EXPECT_TRUE(
        SmsHashProtocol::instance()
            .deserialize<std::shared_ptr<SmsSamePasswordBanner>>(json(
                R"({"__className__":"sign_in_sms_core_module.SmsSamePasswordBanner","enabled":false})"))
            ->enabled == false);

    // Each module names its own types bare and its chain's types with their prefixes.
    const auto &smsCore = SmsCoreProtocol::instance();
    // The answer depends on who is asked: SMS core gives its own type without a prefix, and the
    // core sign-in type with one. The WeChat module is not in its chain, so that record has no
    // name here.
    EXPECT_EQ(smsCore.getClassNameForObject(std::make_shared<SmsLoginException>()),
              "SmsLoginException");
    EXPECT_EQ(smsCore.getClassNameForObject(std::make_shared<SignInUser>()),
              "sign_in_core_module.SignInUser");
    EXPECT_EQ(smsCore.getClassNameForObject(std::make_shared<WechatWebLoginEvent>()), std::nullopt);
    EXPECT_EQ(SmsHashProtocol::instance().getClassNameForObject(SmsBindFinishDecision::registerNew),
              "sign_in_sms_core_module.SmsBindFinishDecision");
    // Going by the JSON alone, the module strips its own prefix, so it gives the same bare name as
    // for the object above.
    EXPECT_EQ(smsCore.getClassNameForObject(
                  json(R"({"__className__":"sign_in_sms_core_module.SmsLoginException"})")),
              "SmsLoginException");
    EXPECT_EQ(smsCore.getClassNameForObject(std::int64_t(1)), "int");

    // A signed-in user nested in our own record goes to the core sign-in module.
    Json content = recordSamples()["records"]["ProblemContent"]["full"];
    const auto read = ProblemContent::fromJson(content);
    ASSERT_TRUE(read->authUser);
    EXPECT_EQ(read->authUser->scopeNames, (QList<QString>{QStringLiteral("text of scopeNames1"),
                                                          QStringLiteral("text of scopeNames2")}));
    // Without a class name, the nested user is read by the type of the field that holds it.
    content["authUser"].erase("__className__");
    EXPECT_TRUE(ProblemContent::fromJson(content)->authUser);
}

TEST(Serializer, RefusesRecordsNestedWithoutEnd) {
    // Builds depth stages around one innermost stage, so the text holds depth + 1 objects. Depth 1
    // gives {"relation":"all","evidences":[],"childStages":[{"relation":"all","evidences":[]}]}.
    const auto nested = [](int depth) {
        std::string text;
        for (int level = 0; level < depth; ++level)
            text += R"({"relation":"all","evidences":[],"childStages":[)";
        text += R"({"relation":"all","evidences":[]})";
        for (int level = 0; level < depth; ++level)
            text += "]}";
        return text;
    };
    EXPECT_TRUE(serializer().decodeJson<std::shared_ptr<SolutionEvidenceStage>>(nested(50)));
    // Each level costs a nested call on reading, so very deep data has to end in an exception that
    // a caller can handle and not in an exhausted stack.
    EXPECT_THROW(serializer().decodeJson<std::shared_ptr<SolutionEvidenceStage>>(nested(20000)),
                 FormatError);
    // The guard unwinds with the failure: shallow data reads again afterwards.
    EXPECT_TRUE(serializer().decodeJson<std::shared_ptr<SolutionEvidenceStage>>(nested(150)));
}

TEST(ServerExceptions, AreThrowableRecordsWithATextForm) {
    const Value value = serializer().deserializeByClassName(json(
        R"({"className":"ServerException","data":{"__className__":"ServerException","message":"m","errorType":"ChallengeModeCompleted"}})"));
    const auto exception = value.record<ServerException>();
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->errorType, ErrorType::ChallengeModeCompleted);

    // The text form is made from the present state of the fields, so changing errorType after
    // decoding shows up in toString() and in what() below.
    exception->errorType = ErrorType::NotFoundError;
    EXPECT_EQ(exception->toString(),
              QStringLiteral("ServerException(message: m, errorType: ErrorType.NotFoundError)"));
    // Throwing the dereferenced record throws a copy of it, and catching by the common base shows
    // that one handler can serve such exceptions and still get the full text. what() returns a
    // char pointer, so the comparison must be by content.
    try {
        throw *exception;
    } catch (const ExceptionRecord &caught) {
        EXPECT_STREQ(caught.what(),
                     "ServerException(message: m, errorType: ErrorType.NotFoundError)");
    }

    // ErrorType has no fallback, so an unknown value raises ArgumentError, and reading through an
    // envelope passes that error on unchanged.
    EXPECT_THROW(
        serializer().deserializeByClassName(
            json(R"({"className":"ServerException","data":{"message":"m","errorType":"Teapot"}})")),
        ArgumentError);
}

}  // namespace
