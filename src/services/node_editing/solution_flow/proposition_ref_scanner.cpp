/*
 * Finds where a flow refers to propositions: in segment links, in the evidence items of match
 * claims, and in embeds within segment texts and step summaries. A scan walks the flow step by
 * step, turns each find into a ref, and leaves narrowing to one proposition to a filter over the
 * full result. Ids in delta JSON are read by two routes, a streaming reader that builds no tree
 * and a tree parse that takes over wherever the reader declines to judge. Both routes must give
 * the same ids in the same order, so a change to what counts as an embed has to be made in both.
 */
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"

#include "lib/json/parse.h"
#include "lib/json/scanner.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace node_editing {

namespace {

using Json = nlohmann::ordered_json;
using SummaryPtr = std::shared_ptr<protocol::SolutionStepSummary>;

// Text that does not parse becomes a discarded value, which is no object, list or string. Callers
// therefore need only their usual type checks and no separate error path.
Json parse(const std::string &text) {
    return json::parseOrNone(text).value_or(Json(Json::value_t::discarded));
}

// Accepts an entry as an object or as JSON text, and ends with one object pointer for both. The
// decoded value is declared outside the branches because that pointer may refer into it until the
// id is read.
std::optional<QUuid> idFromEntry(const Json &entry) {
    const Json *object = nullptr;
    Json decoded;
    if (entry.is_object()) {
        object = &entry;
    } else if (entry.is_string() && !entry.get_ref<const std::string &>().empty()) {
        // At most two layers of text come off here. A text holding a text holding an object gives
        // its id, while a third layer leaves a string, which fails the object check below. The
        // reader's limit of 2 in entry() has to match this.
        decoded = parse(entry.get_ref<const std::string &>());
        // Data written as the JSON text of JSON text.
        if (decoded.is_string())
            decoded = parse(decoded.get<std::string>());
        if (decoded.is_object())
            object = &decoded;
    }
    if (!object)
        return std::nullopt;
    const auto id = object->find("id");
    if (id == object->end())
        return std::nullopt;
    // An id that is not a string is judged by its JSON spelling: the number 42 becomes "42", which
    // is no UUID and so gives none.
    const auto text = (id->is_string() ? QString::fromStdString(id->get<std::string>())
                                       : QString::fromStdString(id->dump()))
                          .trimmed()
                          .toLower();
    // The null UUID is what fromString returns for unreadable text, so an id that really is null
    // counts as absent too.
    const auto uuid = QUuid::fromString(text);
    if (text.isEmpty() || uuid.isNull())
        return std::nullopt;
    return uuid;
}

// Appends refs in a fixed order: links, then cited evidence claim by claim, then embeds in the
// derivation, output and narrative texts. A proposition that is both linked and cited gets a ref
// for each place, with nothing merged.
void addSegmentRefs(const protocol::SolutionSegment &segment, QList<PropositionRef> &refs) {
    const auto stepKey = effectiveStepKey(segment);
    // The stage path and evidence index stay unset here; only the evidence loop below fills them
    // in.
    const auto reference = [&](QUuid id, PropositionRefFieldKind field,
                               PropositionRefSourceType source) {
        PropositionRef ref;
        ref.propositionId = id;
        ref.stepKey = stepKey;
        ref.segmentId = segment.id;
        ref.field = field;
        ref.source = source;
        return ref;
    };
    for (const auto &id : segment.propositionIds.value_or(QList<QUuid>{}))
        refs.append(
            reference(id, PropositionRefFieldKind::linkMeta, PropositionRefSourceType::linkMeta));
    for (const auto &claim : segment.matchClaims) {
        // Depth first, each stage's items before its children, without recursion.
        std::vector<std::pair<std::shared_ptr<protocol::SolutionEvidenceStage>, QList<int>>> stack;
        // Pushed last to first because the stack pops from its end, so stage 0 is visited first.
        for (qsizetype i = claim->stages.size() - 1; i >= 0; --i)
            stack.emplace_back(claim->stages[i], QList<int>{int(i)});
        while (!stack.empty()) {
            // The entry is moved into locals before the pop, since the pushes of children below
            // may reallocate the stack while stage and path are still in use.
            auto [stage, path] = std::move(stack.back());
            stack.pop_back();
            for (qsizetype j = 0; j < stage->evidences.size(); ++j) {
                const auto &item = stage->evidences[j];
                if (!item->propositionId)
                    continue;
                auto ref = reference(*item->propositionId, PropositionRefFieldKind::matchClaim,
                                     PropositionRefSourceType::conditionRef);
                // The path holds indexes from the claim's top stages downwards, so [1, 0] is the
                // first child of the second stage. It does not say which claim it belongs to.
                ref.stagePath = path;
                ref.evidenceIndex = int(j);
                refs.append(std::move(ref));
            }
            const auto children = stage->childStages.value_or(
                QList<std::shared_ptr<protocol::SolutionEvidenceStage>>{});
            // Reversed for the same reason as the top stages. With stages 0 and 1, where 0 has two
            // children, the visits run [0], [0, 0], [0, 1], [1].
            for (qsizetype k = children.size() - 1; k >= 0; --k) {
                auto childPath = path;
                childPath.append(int(k));
                stack.emplace_back(children[k], std::move(childPath));
            }
        }
    }
    const std::pair<const std::optional<QString> *, PropositionRefFieldKind> texts[] = {
        {&segment.derivationDelta, PropositionRefFieldKind::derivation},
        {&segment.outputDelta, PropositionRefFieldKind::output},
        {&segment.narrativeDelta, PropositionRefFieldKind::narrative},
    };
    // An absent text yields an empty list from the extraction, so the pointers are followed
    // without a check of the optional.
    for (const auto &[text, field] : texts)
        for (const auto &id : PropositionRefScanner::extractPropositionIdsFromDeltaJson(*text))
            refs.append(reference(id, field, PropositionRefSourceType::segmentEmbedRef));
}

// The reader's counterpart to the end of idFromEntry: the same trimming, lower case and refusal of
// null UUIDs. Changing one alone would make the result depend on which route read the text.
std::optional<QUuid> idFromText(QString text) {
    // As QString::fromStdString reads it: a leading U+FEFF goes as a byte-order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text = text.trimmed().toLower();
    const auto uuid = QUuid::fromString(text);
    if (text.isEmpty() || uuid.isNull())
        return std::nullopt;
    return uuid;
}

// The ids of a delta's JSON text read with the scanner, without a tree: the embeds' payloads
// are decoded, their other members passed over, and only the ids read. It answers only where
// it answers as the tree does; a text, or an entry's payload, that it cannot judge alone (a
// malformed text, a real number, a non-text id, deep nesting) goes to the tree.
class PropositionIdReader {
public:
    // None when the tree must answer for the whole text.
    static std::optional<QList<QUuid>> read(std::string_view text) {
        // Either exception drops the ids gathered so far, so a half-read text gives none and not a
        // partial list. An empty list is a full answer and does not send the text to the tree.
        try {
            PropositionIdReader reader(text);
            return reader.document();
        } catch (const json::SyntaxError &) {
            return std::nullopt;
        } catch (const Undecided &) {
            return std::nullopt;
        }
    }

private:
    // Thrown where the tree must judge.
    struct Undecided {};

    explicit PropositionIdReader(std::string_view text)
        : in_(text) {}

    QList<QUuid> document() {
        in_.skipByteOrderMark();
        in_.skipSpace();
        QList<QUuid> ids;
        if (in_.peek() == '[') {
            // Depth counts the lists and objects that are open. In a bare list the list is 1, an
            // op 2, its insert 3, a custom envelope 4 and the entry inside it 5; under an "ops"
            // key each is one more.
            ids = ops(1);
        } else if (in_.peek() == '{') {
            in_.skip();
            // The last "ops" counts, as in the tree.
            members(1, [&](std::string_view key) {
                if (key == "ops" && in_.peek() == '[') {
                    ids = ops(2);
                    return;
                }
                // A later "ops" that is not a list also replaces an earlier one, so the ids
                // already read from that one are dropped before the value is passed over.
                if (key == "ops")
                    ids.clear();
                passOver(1);
            });
        } else {
            passOver(0);
        }
        in_.skipSpace();
        // Anything left after the document's value means the text is not one JSON value, and the
        // ids read from it do not stand.
        if (!in_.atEnd())
            throw Undecided{};
        return ids;
    }

    // The list at the cursor, `depth` lists and objects deep with it.
    QList<QUuid> ops(std::size_t depth) {
        // Ids come out in text order with repeats kept; entries that are not objects are passed
        // over but must still read as valid values.
        QList<QUuid> ids;
        in_.skip();
        in_.skipSpace();
        if (in_.skipIf(']'))
            return ids;
        for (;;) {
            in_.skipSpace();
            if (in_.peek() == '{') {
                if (const auto id = op(depth + 1))
                    ids.append(*id);
            } else {
                passOver(depth);
            }
            in_.skipSpace();
            if (in_.skipIf(']'))
                return ids;
            if (!in_.skipIf(','))
                throw Undecided{};
        }
    }

    std::optional<QUuid> op(std::size_t depth) {
        in_.skip();
        std::optional<QUuid> id;
        // Members other than "insert", such as attributes, are still read through, because an
        // error in them must send the text to the tree as well.
        members(depth, [&](std::string_view key) {
            if (key != "insert") {
                passOver(depth);
                return;
            }
            // A later "insert" replaces an earlier one.
            id.reset();
            if (in_.peek() == '{')
                id = insert(depth + 1);
            else
                passOver(depth);
        });
        return id;
    }

    // An insert object: its "proposition" entry, else the one in its "custom" envelope.
    std::optional<QUuid> insert(std::size_t depth) {
        in_.skip();
        // Records that the key was present, even when its value gave no id. A "proposition" of 5
        // beside a usable "custom" gives none, as in the tree, where the direct entry is chosen
        // before it is judged. Choosing after the last member makes the order of the two keys
        // irrelevant.
        bool direct = false;
        std::optional<QUuid> directId;
        std::optional<QUuid> customId;
        members(depth, [&](std::string_view key) {
            if (key == "proposition") {
                direct = true;
                directId = entry(depth);
            } else if (key == "custom") {
                customId = custom(depth);
            } else {
                passOver(depth);
            }
        });
        return direct ? directId : customId;
    }

    // The custom envelope, an object or the JSON text of one.
    std::optional<QUuid> custom(std::size_t depth) {
        // The text is copied and read by a reader of its own, whose depth starts again at 1, as
        // the tree also parses it as a separate document.
        if (in_.peek() == '"')
            return idOfEnvelopeText(std::string(in_.readBytes()));
        if (in_.peek() != '{') {
            passOver(depth);
            return std::nullopt;
        }
        in_.skip();
        std::optional<QUuid> id;
        members(depth + 1, [&](std::string_view key) {
            if (key == "proposition")
                id = entry(depth + 1);
            else
                passOver(depth + 1);
        });
        return id;
    }

    // An embed's entry: an object with an id, or the JSON text of one (or of such a text).
    std::optional<QUuid> entry(std::size_t depth) {
        if (in_.peek() == '"') {
            // This view may point into the scanner's own storage, so it must be used up before the
            // scanner moves on. The payload gets a separate reader, which leaves this one where it
            // is.
            const std::string_view payload = in_.readBytes();
            if (payload.empty())
                return std::nullopt;
            // The 2 allows the payload itself and one text within it, the same two decodings as
            // idFromEntry.
            return idOfPayloadText(payload, 2);
        }
        if (in_.peek() == '{') {
            in_.skip();
            return idMember(depth + 1);
        }
        passOver(depth);
        return std::nullopt;
    }

    // The "id" of the object whose members come next, `depth` deep with it.
    std::optional<QUuid> idMember(std::size_t depth) {
        std::optional<QUuid> id;
        members(depth, [&](std::string_view key) {
            if (key != "id") {
                passOver(depth);
                return;
            }
            // The tree judges such an id by its JSON spelling, which this reader does not
            // reproduce. For an entry written as an object the whole delta goes to the tree; for
            // one written as text, only that payload does.
            if (in_.peek() != '"')
                throw Undecided{};
            // Assigned at each "id" met, so the last one counts, and a last one that is no UUID
            // clears an earlier good one.
            id = idFromText(in_.readString());
        });
        return id;
    }

    // A payload's JSON text: an object's id, or, `texts` times at most, the same in the JSON
    // text the payload holds as a text.
    static std::optional<QUuid> idOfPayloadText(std::string_view text, int texts) {
        // Failures are caught here and not in read(), so one odd payload is judged by the tree on
        // its own while the streaming of the surrounding delta goes on.
        try {
            PropositionIdReader reader(text);
            auto &in = reader.in_;
            in.skipByteOrderMark();
            in.skipSpace();
            std::optional<QUuid> id;
            if (in.peek() == '{') {
                in.skip();
                id = reader.idMember(1);
            } else if (in.peek() == '"' && texts > 1) {
                // Copied so that it outlives the scanner's further reading: the rest of this text
                // must prove empty before the inner one is opened.
                const std::string inner(in.readBytes());
                in.skipSpace();
                if (!in.atEnd())
                    throw Undecided{};
                return idOfPayloadText(inner, texts - 1);
            } else {
                reader.passOver(0);
            }
            in.skipSpace();
            if (!in.atEnd())
                throw Undecided{};
            return id;
        } catch (const json::SyntaxError &) {
        } catch (const Undecided &) {
        }
        // With both layers still allowed, idFromEntry can start from the text and take off two.
        // With one left, the outer layer is already gone, and idFromEntry on a string would take
        // off one too many, so the text is parsed once and must be an object.
        return texts > 1 ? idFromEntry(Json(std::string(text)))
                         : idFromPayloadTree(std::string(text));
    }

    // What the tree makes of a payload's inner text (a text within a text).
    static std::optional<QUuid> idFromPayloadTree(const std::string &text) {
        const Json decoded = parse(text);
        if (!decoded.is_object())
            return std::nullopt;
        return idFromEntry(decoded);
    }

    // Opens an envelope once only: an envelope text that holds another text gives no id, unlike an
    // entry, which may be wrapped twice. If the reader cannot judge, only this envelope is parsed
    // as a tree.
    static std::optional<QUuid> idOfEnvelopeText(const std::string &text) {
        try {
            PropositionIdReader reader(text);
            auto &in = reader.in_;
            in.skipByteOrderMark();
            in.skipSpace();
            std::optional<QUuid> id;
            if (in.peek() == '{') {
                in.skip();
                reader.members(1, [&](std::string_view key) {
                    if (key == "proposition")
                        id = reader.entry(1);
                    else
                        reader.passOver(1);
                });
            } else {
                reader.passOver(0);
            }
            in.skipSpace();
            if (!in.atEnd())
                throw Undecided{};
            return id;
        } catch (const json::SyntaxError &) {
        } catch (const Undecided &) {
        }
        const Json envelope = parse(text);
        if (!envelope.is_object())
            return std::nullopt;
        const auto inner = envelope.find("proposition");
        return inner == envelope.end() ? std::nullopt : idFromEntry(*inner);
    }

    // Calls onMember(key) at each member's value of the object whose opening brace has been
    // read; onMember reads the value.
    template <class OnMember>
    void members(std::size_t depth, OnMember &&onMember) {
        // Checked before any member is read, so objects nested beyond the limit stop the descent
        // here and the tree decides.
        if (depth > json::maxNesting)
            throw Undecided{};
        in_.skipSpace();
        if (in_.skipIf('}'))
            return;
        for (;;) {
            in_.skipSpace();
            // Kept: the value's reading may decode strings of its own.
            const std::string key(in_.readBytes());
            in_.skipSpace();
            if (!in_.skipIf(':'))
                throw Undecided{};
            in_.skipSpace();
            // The callback must consume exactly one value, whatever the key. If it left the value
            // unread, the check for a closing brace or comma below would meet the value and give
            // up the text.
            onMember(key);
            in_.skipSpace();
            if (in_.skipIf('}'))
                return;
            if (!in_.skipIf(','))
                throw Undecided{};
        }
    }

    // A value that holds no id, `depth` lists and objects deep where it stands.
    void passOver(std::size_t depth) {
        // Eighteen digits reach at most 999999999999999999, below the signed 64-bit maximum of
        // 9223372036854775807, so no overflow needs checking. Longer integers go to the tree even
        // when they would fit.
        const std::size_t nesting = in_.skipValue([](const json::Scanner::Number &number) {
            // Only integers of 64 bits read alike everywhere; the tree judges the rest.
            if (!number.integer || number.end - number.start > 18)
                throw Undecided{};
        });
        // The value's own nesting adds to the depth where it stands: [[1]] at depth 3 counts as 5.
        // Without the sum, a deep value inside a deep place would slip under the limit.
        if (depth + nesting > json::maxNesting)
            throw Undecided{};
    }

    json::Scanner in_;
};

QString refIdText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

}  // namespace

QString toString(PropositionRefFieldKind field) {
    // The starting name doubles as the result for a value outside the enumeration. With no default
    // case, compilers can warn when a new kind is left out of the switch.
    const char *name = "linkMeta";
    switch (field) {
    case PropositionRefFieldKind::linkMeta:
        break;
    case PropositionRefFieldKind::matchClaim:
        name = "matchClaim";
        break;
    case PropositionRefFieldKind::derivation:
        name = "derivation";
        break;
    case PropositionRefFieldKind::output:
        name = "output";
        break;
    case PropositionRefFieldKind::narrative:
        name = "narrative";
        break;
    case PropositionRefFieldKind::summary:
        name = "summary";
        break;
    }
    return QStringLiteral("PropositionRefFieldKind.") + QLatin1String(name);
}

QString toString(PropositionRefSourceType source) {
    const char *name = "linkMeta";
    switch (source) {
    case PropositionRefSourceType::linkMeta:
        break;
    case PropositionRefSourceType::conditionRef:
        name = "conditionRef";
        break;
    case PropositionRefSourceType::segmentEmbedRef:
        name = "segmentEmbedRef";
        break;
    case PropositionRefSourceType::summaryEmbedRef:
        name = "summaryEmbedRef";
        break;
    }
    return QStringLiteral("PropositionRefSourceType.") + QLatin1String(name);
}

QString toString(const PropositionRef &ref) {
    // The stage path and evidence index are not printed, so two citations in different stages of
    // one segment can give the same text. It does not serve as a unique key.
    return QStringLiteral("PropositionRef(propId=") + refIdText(ref.propositionId) +
           QStringLiteral(", stepKey=") + ref.stepKey + QStringLiteral(", segId=") +
           (ref.segmentId ? refIdText(*ref.segmentId) : QStringLiteral("null")) +
           QStringLiteral(", field=") + toString(ref.field) + QStringLiteral(", source=") +
           toString(ref.source) + QLatin1Char(')');
}

// Equal refs must hash equally, so what is mixed in here has to stay in step with the equality of
// PropositionRef; a field that equality ignores must not be added.
size_t qHash(const PropositionRef &ref, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ref.propositionId);
    seed = combine(seed, ref.stepKey);
    // An absent segment, path or index hashes apart from any present one.
    seed = combine(seed, ref.segmentId.has_value());
    if (ref.segmentId)
        seed = combine(seed, *ref.segmentId);
    seed = combine(seed, int(ref.field));
    seed = combine(seed, int(ref.source));
    seed = combine(seed, ref.stagePath.has_value());
    if (ref.stagePath)
        seed = combine(seed, qHashRange(ref.stagePath->cbegin(), ref.stagePath->cend()));
    seed = combine(seed, ref.evidenceIndex.has_value());
    if (ref.evidenceIndex)
        seed = combine(seed, *ref.evidenceIndex);
    return seed;
}

QList<PropositionRef>
PropositionRefScanner::scanFlowForProposition(const protocol::SolutionFlow &flow,
                                              const QUuid &propositionId) {
    // Keeps the order of the full scan. Each call walks the whole flow and reads its texts again,
    // so for many propositions it is cheaper to scan once and group the refs.
    QList<PropositionRef> matching;
    // The loop keeps the temporary list alive to its end and nothing else reads it, so its refs
    // can be moved out.
    for (auto &ref : scanFlow(flow))
        if (ref.propositionId == propositionId)
            matching.append(std::move(ref));
    return matching;
}

QList<QUuid>
PropositionRefScanner::extractPropositionIdsFromDeltaJson(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    // Every embed is keyed "proposition", which JSON can spell otherwise only with \u escapes:
    // a text with neither holds none, and is not parsed.
    if (!text->contains(QLatin1String("proposition")) && !text->contains(QLatin1String("\\u")))
        return {};
    // A citation carries its proposition's wording whole: the streaming reading decodes none of
    // it but the id.
    const std::string utf8 = text->toStdString();
    // The condition tests whether the reader answered, not whether it found ids. The named string
    // must outlive the call because the reader works on a view of it.
    if (std::optional<QList<QUuid>> ids = PropositionIdReader::read(utf8))
        return std::move(*ids);
    return detail::propositionIdsThroughTree(*text);
}

// The measure for the streaming reader: where that one answers, it must give what this gives. Text
// that does not parse, or whose "ops" is absent or not a list, gives an empty list.
QList<QUuid> detail::propositionIdsThroughTree(const QString &text) {
    const auto json = parse(text.toStdString());
    const Json *ops = nullptr;
    if (json.is_array()) {
        ops = &json;
    } else if (json.is_object()) {
        const auto found = json.find("ops");
        if (found != json.end() && found->is_array())
            ops = &*found;
    }
    if (!ops)
        return {};
    QList<QUuid> ids;
    for (const auto &op : *ops) {
        if (!op.is_object())
            continue;
        const auto insert = op.find("insert");
        if (insert == op.end() || !insert->is_object())
            continue;
        const Json *entry = nullptr;
        // Owns the envelope decoded from text. The entry may point into it, so it is declared at
        // the level of the loop body and lives until the id has been read.
        Json opened;
        // A direct entry wins by being present. If it gives no id, the custom envelope is not
        // tried.
        if (const auto direct = insert->find("proposition"); direct != insert->end()) {
            entry = &*direct;
        } else if (const auto custom = insert->find("custom"); custom != insert->end()) {
            // The custom envelope as an object, or as the JSON text of one (how the editors
            // store it).
            const Json *envelope = &*custom;
            if (custom->is_string()) {
                opened = parse(custom->get_ref<const std::string &>());
                envelope = &opened;
            }
            if (envelope->is_object())
                if (const auto inner = envelope->find("proposition"); inner != envelope->end())
                    entry = &*inner;
        }
        if (!entry)
            continue;
        if (const auto id = idFromEntry(*entry))
            ids.append(*id);
    }
    return ids;
}

// Refs come out step by step, each step's segments first and its summary last. Steps follow the
// summaries' order, then come those known only from segments, in order of first appearance:
// summaries B, A and segments in A, C, B give B, A, C.
QList<PropositionRef> PropositionRefScanner::scanFlow(const protocol::SolutionFlow &flow) {
    QHash<QString, QList<std::shared_ptr<protocol::SolutionSegment>>> groups;
    // The hashes have no dependable order, so the sequence of steps is kept apart in this list,
    // and the set keeps a key from entering it twice.
    QStringList order;
    QSet<QString> listed;
    const auto summaries = flow.stepSummaries.value_or(QList<SummaryPtr>{});
    QHash<QString, SummaryPtr> firstSummary;
    for (const auto &summary : summaries) {
        // When several summaries share a step key, only the first is scanned; embeds in the later
        // ones give no refs.
        if (!firstSummary.contains(summary->stepKey))
            firstSummary.insert(summary->stepKey, summary);
        if (!listed.contains(summary->stepKey)) {
            listed.insert(summary->stepKey);
            order.append(summary->stepKey);
        }
    }
    for (const auto &segment : flow.segments) {
        const auto key = effectiveStepKey(*segment);
        groups[key].append(segment);
        if (!listed.contains(key)) {
            listed.insert(key);
            order.append(key);
        }
    }
    QList<PropositionRef> refs;
    for (const auto &key : order) {
        // A step known only from its summary has no group, and value() then returns an empty list
        // without adding one to the hash.
        for (const auto &segment : groups.value(key))
            addSegmentRefs(*segment, refs);
        const auto summary = firstSummary.value(key);
        if (!summary)
            continue;
        for (const auto &id : extractPropositionIdsFromDeltaJson(summary->summaryDelta)) {
            // The segment id stays unset, since a summary belongs to the step as a whole; toString
            // prints it as null.
            PropositionRef ref;
            ref.propositionId = id;
            ref.stepKey = summary->stepKey;
            ref.field = PropositionRefFieldKind::summary;
            ref.source = PropositionRefSourceType::summaryEmbedRef;
            refs.append(std::move(ref));
        }
    }
    return refs;
}

}  // namespace node_editing
