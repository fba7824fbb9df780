#pragma once

// A node's tags read "维度:值": a dimension, one colon, a value. These pure functions normalise
// tags for storage and comparison and check their form, with a warning for dimensions outside
// the recommended ones.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace node_editing {

struct NodeTagValidationIssue {
    QString message;

    friend bool operator==(const NodeTagValidationIssue &,
                           const NodeTagValidationIssue &) = default;
};

struct NodeTagValidationResult {
    // The well-formed tags in their canonical form ("维度:值", each part trimmed), once each, in
    // input order.
    QStringList normalizedTags;
    QList<NodeTagValidationIssue> errors;
    QList<NodeTagValidationIssue> warnings;

    bool isValid() const { return errors.isEmpty(); }
};

enum class DimensionWarnings { include, omit };

NodeTagValidationResult
validateNodeTags(const QStringList &tags,
                 DimensionWarnings includeDimensionWarnings = DimensionWarnings::include);

// Full-width colons made ASCII, ends trimmed, blanks and exact repeats dropped, order kept;
// spaces around the colon stay.
QStringList normalizeNodeTagsForStorage(const QStringList &tags);

// The storage form sorted by UTF-16 code units; none counts as empty.
QStringList normalizeNodeTagsForCompare(const std::optional<QStringList> &tags);

// Order, repeats, surrounding spaces and full-width colons make no difference.
bool isSameNodeTagSet(const std::optional<QStringList> &a, const std::optional<QStringList> &b);

}  // namespace node_editing
