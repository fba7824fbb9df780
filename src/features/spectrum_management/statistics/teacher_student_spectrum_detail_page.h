#pragma once

// One student's progress in one published product
// ("/data/author/:spectrumProductId/students/:learningSpectrumId"): the summary, the student's
// own drill-downs, the review stage of every problem node and a read-only preview of the content
// as that student sees it.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QStackedLayout;

namespace protocol {
struct ServerNode;
struct Spectrum;
struct SpectrumStudentDetail;
}  // namespace protocol

namespace ui {
class Header;
}

namespace spectrum_management {

class ProficiencyList;
class ReadonlyPreviewBlock;
class StudentSummaryCard;

namespace detail {
class _TeacherStudentDetailContent;
}

class TeacherStudentSpectrumDetailPage : public QWidget {
    Q_OBJECT

public:
    TeacherStudentSpectrumDetailPage(std::int64_t spectrumProductId,
                                     std::int64_t learningSpectrumId,
                                     std::optional<QString> displayName,
                                     std::optional<QString> spectrumName,
                                     QWidget *parent = nullptr);

    std::int64_t spectrumProductId() const { return spectrumProductId_; }
    std::int64_t learningSpectrumId() const { return learningSpectrumId_; }
    const std::optional<QString> &displayName() const { return displayName_; }
    const std::optional<QString> &spectrumName() const { return spectrumName_; }

    QString title() const;
    // The loaded detail's body, null until it has loaded; then its parts, each null when its
    // section shows a message instead.
    QWidget *content() const;
    StudentSummaryCard *summaryCard() const;
    QWidget *drillOverview() const;
    ProficiencyList *proficiencyList() const;
    ReadonlyPreviewBlock *previewBlock() const;
    // The muted messages the sections show, in order.
    QStringList sectionMessages() const;

private:
    enum class Shown { none, loading, error, content };

    void refresh();
    void display(Shown kind, QWidget *view);

    std::int64_t spectrumProductId_;
    std::int64_t learningSpectrumId_;
    std::optional<QString> displayName_;
    std::optional<QString> spectrumName_;
    // The loaded detail's name, which the title prefers to the route's.
    std::optional<QString> loadedName_;
    state::Consumer consumer_;
    ui::Header *header_;
    QStackedLayout *body_;
    Shown shown_ = Shown::none;
    QWidget *view_ = nullptr;
    detail::_TeacherStudentDetailContent *content_ = nullptr;
};

}  // namespace spectrum_management
