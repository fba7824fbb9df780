#pragma once

// The learner home, "我的题谱": the learner's learning copies as one wide card or a grid, or a
// notice that leads to the product search; a card opens the copy's learning page.

#include "lib/state_widgets/consumer.h"
#include "services/learner/viewer_client_state.h"
#include "widgets/shared/shown_body.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace ui {
class Button;
}

namespace learning {

// Where the one card of a single learning copy stands in a width.
struct SingleSpectrumPlacement {
    static constexpr int verticalMargin = 24;
    int sideMargin = 16;
    int cardWidth = 0;
    friend bool operator==(const SingleSpectrumPlacement &,
                           const SingleSpectrumPlacement &) = default;
};
SingleSpectrumPlacement singleSpectrumPlacement(int width);

// The grid's columns: one under 640, one more per 320, at most four.
int viewerClientGridColumns(int width);

class ViewerClient : public QWidget {
    Q_OBJECT

public:
    explicit ViewerClient(QWidget *parent = nullptr);

    ui::Button *searchButton() const { return searchButton_; }
    // What the body shows now; null before the first refresh.
    QWidget *body() const { return body_.view(); }
    // True once the list or its error shows.
    bool settled() const { return body_.kind() == Shown::data || body_.kind() == Shown::error; }

private:
    enum class Shown { nothing, loading, error, data };

    void refresh();
    QWidget *buildList(const learner::ViewerClientState &state);
    QWidget *_buildSingleSpectrumView(const learner::LearningSpectrumPtr &learningSpectrum);
    QWidget *_buildSpectrumCard(const learner::LearningSpectrumPtr &learningSpectrum,
                                bool expandToFillWidth = false);

    state::Consumer consumer_;
    ui::Button *searchButton_;
    app::ShownBody<Shown, learner::ViewerClientState> body_;
};

}  // namespace learning
