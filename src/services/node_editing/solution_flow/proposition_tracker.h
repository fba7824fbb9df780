#pragma once

// The proposition a reader follows through a flow: its uses in the flow (introduced by a
// segment, cited by an evidence item, embedded in a segment's text or a step summary), which
// one is shown now, and whether the overlay is open. Listeners hear of every change.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace protocol {
struct SolutionFlow;
}

namespace node_editing {

enum class OccurrenceSource { segment, condition, segmentEmbed, summary };

// "OccurrenceSource." followed by the value's name.
QString toString(OccurrenceSource source);

struct PropositionOccurrence {
    // None for a step summary's use.
    std::optional<QUuid> segmentId;
    QString stepKey;
    OccurrenceSource source = OccurrenceSource::segment;

    friend bool operator==(const PropositionOccurrence &, const PropositionOccurrence &) = default;
};

// The uses of the proposition `id` (compared in lower case) in scan order, each (segment, step,
// source) once; a segment's introduction only where that segment does not also cite it.
QList<PropositionOccurrence> collectPropositionOccurrences(const protocol::SolutionFlow &flow,
                                                           const QString &id);

class PropositionTracker {
public:
    const std::optional<QString> &activePropositionId() const { return activePropositionId_; }
    const QList<PropositionOccurrence> &occurrences() const { return occurrences_; }
    int currentIndex() const { return currentIndex_; }
    bool isExpanded() const { return expanded_; }
    std::optional<PropositionOccurrence> currentOccurrence() const;

    // An empty id changes nothing; any other text is followed as given.
    void activate(const QString &propositionId, const protocol::SolutionFlow &flow);
    // As activate, keeping the uses inside the segments (a summary when its whole step is in).
    void activateScoped(const QString &propositionId, const protocol::SolutionFlow &flow,
                        const QSet<QUuid> &segmentIds);
    void deactivate();
    void next();
    void previous();
    void toggleExpanded();

    int addListener(std::function<void()> listener);
    void removeListener(int id);
    // Ends the tracker with the view that owns it: its listeners are dropped and later changes
    // (and listeners added later) notify no one.
    void dispose();
    bool isDisposed() const { return disposed_; }

private:
    void notify();

    std::optional<QString> activePropositionId_;
    QList<PropositionOccurrence> occurrences_;
    int currentIndex_ = 0;
    bool expanded_ = false;
    std::map<int, std::function<void()>> listeners_;
    int nextListenerId_ = 0;
    bool disposed_ = false;
};

}  // namespace node_editing
