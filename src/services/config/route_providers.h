#pragma once

// The values of the current mind-map route (and the learning route), published for the
// services that must not read route parameters themselves. Each provider is disposed, with its
// value, when nothing watches it any more.

#include "lib/state/state.h"
#include "services/config/mindmap_editor_mode.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace app {

// The text trimmed; none when it is none or empty after trimming.
std::optional<QString> normalizeEditorSessionId(const std::optional<QString> &text);

// The extra argument of the mind-map routes: what the path does not hold.
struct MindmapEditRouteExtra {
    std::optional<QString> editorSessionId;
    MindmapEditorMode mode = MindmapEditorMode::editable;
    std::optional<std::int64_t> spectrumProductId;
    std::optional<std::int64_t> publishedSpectrumVersion;

    friend bool operator==(const MindmapEditRouteExtra &, const MindmapEditRouteExtra &) = default;
};

std::size_t qHash(const MindmapEditRouteExtra &extra, std::size_t seed = 0);

template <class T>
class RouteValue : public state::Notifier<T> {
public:
    void set(T value) { this->setState(std::move(value)); }

protected:
    T build(state::Ref &) override { return T{}; }
};

class RouteMindmapEditorMode : public RouteValue<MindmapEditorMode> {};
class RouteSpectrumId : public RouteValue<std::optional<std::int64_t>> {};
class RouteSpectrumProductId : public RouteValue<std::optional<std::int64_t>> {};
class RoutePublishedSpectrumVersion : public RouteValue<std::optional<std::int64_t>> {};
class RouteLearningAccessId : public RouteValue<std::optional<std::int64_t>> {};

class RouteEditorSessionId : public state::Notifier<std::optional<QString>> {
public:
    // Sets the normalised text.
    void setEditorSessionId(const std::optional<QString> &text) {
        setState(normalizeEditorSessionId(text));
    }

protected:
    std::optional<QString> build(state::Ref &) override { return std::nullopt; }
};

inline const state::NotifierProvider<RouteMindmapEditorMode>
    routeMindmapEditorModeProvider("routeMindmapEditorModeProvider", state::Lifetime::autoDispose);
inline const state::NotifierProvider<RouteSpectrumId>
    routeSpectrumIdProvider("routeSpectrumIdProvider", state::Lifetime::autoDispose);
inline const state::NotifierProvider<RouteSpectrumProductId>
    routeSpectrumProductIdProvider("routeSpectrumProductIdProvider", state::Lifetime::autoDispose);
inline const state::NotifierProvider<RoutePublishedSpectrumVersion>
    routePublishedSpectrumVersionProvider("routePublishedSpectrumVersionProvider",
                                          state::Lifetime::autoDispose);
inline const state::NotifierProvider<RouteEditorSessionId>
    routeEditorSessionIdProvider("routeEditorSessionIdProvider", state::Lifetime::autoDispose);
inline const state::NotifierProvider<RouteLearningAccessId>
    routeLearningAccessIdProvider("routeLearningAccessIdProvider", state::Lifetime::autoDispose);

}  // namespace app
