// The mind map index is rebuilt for every history entry of the editor, and the rollback view
// builds the merged index on each change: both over a spectrum of 10,000 nodes here. The view lays
// out the whole map again whenever a node's size or the tree changes.

#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/model/merged_mindmap_index.h"
#include "shared/mindmap/model/mindmap_index_utils.h"
#include "shared/mindmap/views/mindmap_layout.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <vector>

namespace {

struct Tree {
    mindmap::NodeList nodes;
    QList<QUuid> rootOrder;
};

// Ten roots, each node with up to four children, one problem per node; every 50th node is also
// listed under a second parent.
Tree makeTree(int count) {
    Tree tree;
    tree.nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<protocol::ServerNode>();
        node->title = QString::number(i);
        auto problem = std::make_shared<protocol::Problem>();
        problem->contentId = QUuid::createUuid();
        node->problems = {problem};
        tree.nodes.append(node);
    }
    for (int i = 0; i < count; ++i) {
        if (i < 10) {
            tree.rootOrder.append(tree.nodes[i]->id);
            continue;
        }
        const int parent = (i - 10) / 4;
        tree.nodes[parent]->childrenIds.append(tree.nodes[i]->id);
        if (i % 50 == 0 && parent + 1 < i)
            tree.nodes[parent + 1]->childrenIds.append(tree.nodes[i]->id);
    }
    return tree;
}

void BM_BuildIndex(benchmark::State &state) {
    const Tree tree = makeTree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mindmap::MindmapIndex index(
            {.nodes = tree.nodes, .rootOrder = tree.rootOrder, .rootOrderAuthoritative = true});
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndex)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NodeIsDescendantMiss(benchmark::State &state) {
    const Tree tree = makeTree(static_cast<int>(state.range(0)));
    const mindmap::MindmapIndex index({.nodes = tree.nodes, .rootOrder = tree.rootOrder});
    const protocol::ServerNode outside;
    for (auto _ : state)
        benchmark::DoNotOptimize(mindmap::nodeIsDescendant(*tree.nodes[0], outside, index));
}
BENCHMARK(BM_NodeIsDescendantMiss)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A tenth of the nodes gone since the previous snapshot, all brought back as ghosts.
void BM_BuildMergedIndex(benchmark::State &state) {
    const Tree previous = makeTree(static_cast<int>(state.range(0)));
    mindmap::NodeList current;
    QList<QUuid> removed;
    QSet<QUuid> removedSet;
    for (qsizetype i = previous.nodes.size() - 1;
         i >= 10 && removed.size() < previous.nodes.size() / 10; --i) {
        removed.append(previous.nodes[i]->id);
        removedSet.insert(previous.nodes[i]->id);
    }
    for (const auto &node : previous.nodes) {
        if (removedSet.contains(node->id))
            continue;
        auto childrenIds = node->childrenIds;
        childrenIds.removeIf([&](const QUuid &id) { return removedSet.contains(id); });
        current.append(node->copyWith({.childrenIds = childrenIds}));
    }
    const mindmap::MergedMindmapIndex::Inputs inputs{.currentNodes = current,
                                                     .currentRootOrder = previous.rootOrder,
                                                     .previousNodes = previous.nodes,
                                                     .previousRootOrder = previous.rootOrder,
                                                     .previousGhostIds = removed};
    for (auto _ : state) {
        auto merged = mindmap::MergedMindmapIndex::build(inputs);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_BuildMergedIndex)->Arg(10000)->Unit(benchmark::kMillisecond);

// A seeded tree for the layout: three roots, every later node under one of the 64 nodes before it
// (deep and bushy at once), view sizes drawn as a measured chip might be. Written out as parent
// indexes so that a script outside can lay out the very same tree.
struct SizedTree {
    mindmap::MindmapIndex index;
    QHash<QUuid, QSizeF> sizes;
    mindmap::NodeList nodes;
    QList<QUuid> rootOrder;
};

const SizedTree &sizedTree() {
    static const SizedTree tree = [] {
        constexpr int count = 10000;
        constexpr int roots = 3;
        constexpr unsigned seed = 20261214;
        std::mt19937 random(seed);
        std::vector<int> parents(count, -1);
        std::vector<QSizeF> sizes(count);
        mindmap::NodeList nodes;
        QList<QUuid> rootOrder;
        for (int i = 0; i < count; ++i) {
            auto node = std::make_shared<protocol::ServerNode>();
            node->title = QString::number(i);
            if (i < roots) {
                rootOrder.append(node->id);
            } else {
                parents[i] = std::uniform_int_distribution<int>(std::max(0, i - 64), i - 1)(random);
                nodes[parents[i]]->childrenIds.append(node->id);
            }
            sizes[i] = QSizeF(std::uniform_int_distribution<int>(40, 200)(random),
                              std::uniform_int_distribution<int>(20, 48)(random));
            nodes.append(node);
        }
        SizedTree result{
            mindmap::MindmapIndex({.nodes = nodes, .rootOrder = rootOrder}), {}, nodes, rootOrder};
        for (int i = 0; i < count; ++i)
            result.sizes.insert(nodes[i]->id, sizes[i]);

        std::ofstream out(MINDMAP_TREE_JSON);
        out << "{\"seed\": " << seed
            << ", \"numbers\": true, \"numberWidthPerDigit\": 8, \"numberHeight\": 14,\n"
            << " \"parents\": [";
        for (int i = 0; i < count; ++i)
            out << (i ? ", " : "") << parents[i];
        out << "],\n \"sizes\": [";
        for (int i = 0; i < count; ++i)
            out << (i ? ", " : "") << '[' << sizes[i].width() << ", " << sizes[i].height() << ']';
        out << "]}\n";
        return result;
    }();
    return tree;
}

// Sizes come from a hash, as the view's cache of measured chips would give them; the number's
// text is 8 wide per digit.
mindmap::MindmapLayoutInput layoutInput(const SizedTree &tree) {
    return {.nodeSize = [&tree](const QUuid &id) { return tree.sizes.value(id); },
            .showNodeIndex = true,
            .numberSize =
                [](int number) {
                    int digits = 1;
                    for (; number >= 10; number /= 10)
                        ++digits;
                    return QSizeF(8.0 * digits, 14);
                }};
}

// The index of the seeded tree, which the view builds before it lays the tree out; the peer
// script compares it with d3's stratify() of the same parents.
void BM_BuildIndexForLayout(benchmark::State &state) {
    const SizedTree &tree = sizedTree();
    for (auto _ : state) {
        mindmap::MindmapIndex index({.nodes = tree.nodes, .rootOrder = tree.rootOrder});
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndexForLayout)->Unit(benchmark::kMicrosecond);

void BM_LayoutMindmap(benchmark::State &state) {
    const SizedTree &tree = sizedTree();
    const mindmap::MindmapLayoutInput input = layoutInput(tree);
    std::size_t items = 0;
    for (auto _ : state) {
        auto layout = mindmap::layoutMindmap(tree.index, input);
        items = layout.items.size();
        benchmark::DoNotOptimize(layout);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LayoutMindmap)->Unit(benchmark::kMicrosecond);

// As a view would lay out again: into the layout it kept from the last time.
void BM_LayoutMindmapReused(benchmark::State &state) {
    const SizedTree &tree = sizedTree();
    const mindmap::MindmapLayoutInput input = layoutInput(tree);
    mindmap::MindmapLayout layout;
    for (auto _ : state) {
        mindmap::layoutMindmap(tree.index, input, layout);
        benchmark::DoNotOptimize(layout);
    }
    state.counters["items"] = static_cast<double>(layout.items.size());
}
BENCHMARK(BM_LayoutMindmapReused)->Unit(benchmark::kMicrosecond);

// One frame of the map view over the seeded tree: a 1280x800 viewport around its middle row, at
// natural size, every item tested against the viewport and the visible ones painted. The
// chips are measured once before timing starts, as a view shown on screen has them.
void BM_PaintMindmapViewport(benchmark::State &state) {
    const SizedTree &tree = sizedTree();
    auto container = state::Container::root();
    {
        QWidget window;
        state::Container::attach(&window, container);
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *view = new mindmap::MindmapView(
            tree.index, mindmap::MindmapType::edit,
            [](QWidget *, const mindmap::NodePtr &node, const mindmap::NodePtr &) {
                mindmap::NodeButton button(node);
                button.onTap = [](const auto &) {};
                return button;
            },
            &window);
        view->resize(1280, 800);
        // Centred on the middle row: a part of the map full of chips and connectors.
        const int middle = int(view->mapLayout().rows.size() / 2);
        view->panBy(QRectF(view->rect()).center() - view->chipRectInView(middle).center());
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        int visibleChips = 0;
        for (int row = 0; row < int(view->mapLayout().rows.size()); ++row)
            visibleChips += view->chipRectInView(row).intersects(QRectF(view->rect())) ? 1 : 0;
        for (auto _ : state) {
            image.fill(Qt::white);
            view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            benchmark::DoNotOptimize(image.constBits());
        }
        state.counters["items"] = static_cast<double>(view->mapLayout().items.size());
        state.counters["chipsInView"] = visibleChips;
    }
    container->dispose();
}
BENCHMARK(BM_PaintMindmapViewport)->Unit(benchmark::kMillisecond);

}  // namespace
