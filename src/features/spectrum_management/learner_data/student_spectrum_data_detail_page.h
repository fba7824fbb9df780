#pragma once

// A learner's own statistics for one spectrum they learn ("/data/student/:accessId"): the nodes
// they drilled into most, and their review stage on every problem node of a freshly fetched
// copy; each opens a read-only preview as a learner sees it.

#include "lib/state_widgets/consumer.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace protocol {
struct LearningSpectrum;
struct ServerNode;
struct Spectrum;
}  // namespace protocol

namespace spectrum_management {

class ProficiencyList;

class StudentSpectrumDataDetailPage : public QWidget {
    Q_OBJECT

public:
    explicit StudentSpectrumDataDetailPage(std::shared_ptr<protocol::LearningSpectrum> access,
                                           QWidget *parent = nullptr);

    const std::shared_ptr<protocol::LearningSpectrum> &access() const { return access_; }
    // The header's title: the spectrum's name, empty without a spectrum.
    QString title() const;
    // What each section shows now: a spinner, the error view, a message, the list or nothing.
    QWidget *drillSection() const { return drill_; }
    QWidget *proficiencySection() const { return proficiency_; }

private:
    void _openPreview(const std::shared_ptr<protocol::ServerNode> &node,
                      const std::shared_ptr<protocol::Spectrum> &spectrum);

    enum class Shown { none, loading, error, empty, list, nothing };

    void refresh();
    void refreshDrill();
    void refreshProficiency();
    void place(QWidget *&slot, Shown &shown, Shown kind, QWidget *view);

    std::shared_ptr<protocol::LearningSpectrum> access_;
    state::Consumer consumer_;
    QString title_;
    QVBoxLayout *column_ = nullptr;
    QWidget *drill_ = nullptr;
    Shown drillShown_ = Shown::none;
    QWidget *proficiency_ = nullptr;
    Shown proficiencyShown_ = Shown::none;
    // The fetched copy the shown rows came from.
    const void *rowsSource_ = nullptr;
};

}  // namespace spectrum_management
