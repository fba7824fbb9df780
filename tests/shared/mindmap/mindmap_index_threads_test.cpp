// The index's parts made on first use, asked from several threads at once over records whose
// lists are shared with copies held elsewhere, as the editor's history holds them. Each thread's
// answers must be those of one thread alone, and answering must write nothing into the records.
// Run under ThreadSanitizer by scripts/tsan-index.

#include "mind_map_fixtures.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace mindmap_index_threads_test {
namespace {

using mindmap::MindmapIndex;
using mindmap::NodeList;
using mindmap::NodePtr;
using mindmap::NodeRelation;

constexpr int nodeCount = 600;
constexpr int threadCount = 8;

QUuid nodeId(int k) {
    return mind_map_test::id(QStringLiteral("n%1").arg(k));
}

QUuid contentId(int k, int problem) {
    return mind_map_test::id(QStringLiteral("c%1-%2").arg(k).arg(problem));
}

// Node k has children 3k+1 … 3k+3; every tenth node from 15 on also stands under node k-8 (an
// earlier node, so no cycle). Each node holds two problems with content ids and one without; the
// last node is detached, outside the root order.
NodeList sharedParentsMap() {
    NodeList nodes;
    for (int k = 0; k < nodeCount; ++k) {
        auto record = std::make_shared<protocol::ServerNode>();
        record->id = nodeId(k);
        record->title = QStringLiteral("n%1").arg(k);
        for (int child = 3 * k + 1; child <= 3 * k + 3 && child < nodeCount - 1; ++child)
            record->childrenIds.append(nodeId(child));
        for (int problem = 0; problem < 3; ++problem) {
            auto entry = std::make_shared<protocol::Problem>();
            if (problem < 2)
                entry->contentId = contentId(k, problem);
            record->problems.append(entry);
        }
        nodes.append(record);
    }
    for (int k = 15; k < nodeCount - 1; k += 10)
        nodes[k - 8]->childrenIds.append(nodeId(k));
    return nodes;
}

const QList<QUuid> &rootOrder() {
    static const QList<QUuid> order{nodeId(0)};
    return order;
}

QList<QUuid> idsOf(const NodeList &nodes) {
    QList<QUuid> result;
    for (const auto &node : nodes)
        result.append(node->id);
    return result;
}

// What the lazy parts answer, by id, so that answers over other records compare.
struct IndexAnswers {
    QHash<QUuid, QList<QUuid>> parents;
    QHash<QUuid, QList<NodeRelation>> childRelations;
    QHash<QUuid, QUuid> contentIds;
    QList<QList<QUuid>> parentsOfEach;
    QList<QList<NodeRelation>> relationsOfEach;
    QList<std::pair<QUuid, int>> problemOfEach;
    QList<QUuid> partialNodes;
    QHash<QUuid, QList<QUuid>> reusedParents;
    QList<QUuid> reusedNodes;
};

// Asks every lazy part of `index`, starting with the part `first`, so that threads starting at
// different parts build them while others read the same records. `edited` is the node list with
// some records replaced, for an index reusing this one.
IndexAnswers ask(const MindmapIndex &index, const NodeList &edited, int first) {
    IndexAnswers answers;
    const auto parts = std::vector<std::function<void()>>{
        [&] {
            for (auto it = index.parentsMap().cbegin(); it != index.parentsMap().cend(); ++it)
                answers.parents.insert(it.key(), idsOf(it.value()));
            for (const auto &node : index.nodes())
                answers.parentsOfEach.append(idsOf(index.getParents(*node)));
        },
        [&] {
            answers.childRelations = index.childRelationsMap();
            for (const auto &node : index.nodes())
                answers.relationsOfEach.append(index.getChildRelations(*node));
        },
        [&] {
            answers.contentIds = index.contentIdToNodeId();
            for (int k = 0; k < nodeCount; ++k)
                for (int problem = 0; problem < 2; ++problem) {
                    const auto found =
                        index.getNodeAndProblemIndexByContentId(contentId(k, problem));
                    answers.problemOfEach.append(found ? std::pair{found->first->id, found->second}
                                                       : std::pair{QUuid(), -1});
                }
        },
        [&] {
            const auto partial =
                MindmapIndex::buildPartialIndex(index, index.nodeMap().value(nodeId(2)));
            answers.partialNodes = idsOf(partial.nodes());
        },
        [&] {
            const auto reused =
                MindmapIndex::reusing(index, {.nodes = edited, .rootOrder = rootOrder()});
            answers.reusedNodes = idsOf(reused.nodes());
            for (auto it = reused.parentsMap().cbegin(); it != reused.parentsMap().cend(); ++it)
                answers.reusedParents.insert(it.key(), idsOf(it.value()));
        },
    };
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[(std::size_t(first) + i) % parts.size()]();
    return answers;
}

// Every tenth record replaced by a retitled copy, keeping the tree: an index that reuses.
NodeList retitledEveryTenth(const NodeList &nodes) {
    NodeList edited = nodes;
    for (qsizetype k = 0; k < edited.size(); k += 10) {
        auto copy = std::make_shared<protocol::ServerNode>(*edited[k]);
        copy->title += QStringLiteral("'");
        edited[k] = std::move(copy);
    }
    return edited;
}

TEST(MindmapIndexThreads, LazyPartsAskedAtOnceAnswerAsOneThreadAndWriteNoRecord) {
    // The answers of one thread alone, over records of their own.
    const NodeList referenceNodes = sharedParentsMap();
    const MindmapIndex reference({.nodes = referenceNodes, .rootOrder = rootOrder()});
    const IndexAnswers expected = ask(reference, retitledEveryTenth(referenceNodes), 0);
    ASSERT_EQ(expected.parents.size(), nodeCount);
    ASSERT_EQ(expected.parents.value(nodeId(15)), (QList<QUuid>{nodeId(4), nodeId(7)}));
    ASSERT_EQ(expected.problemOfEach.value(7), (std::pair{nodeId(3), 1}));
    ASSERT_GT(expected.partialNodes.size(), 100);

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const NodeList nodes = sharedParentsMap();
        const MindmapIndex index({.nodes = nodes, .rootOrder = rootOrder()});
        const NodeList edited = retitledEveryTenth(nodes);
        // Copies made once the index exists share every list with its records.
        std::vector<NodePtr> copies;
        for (const auto &node : nodes)
            copies.push_back(std::make_shared<protocol::ServerNode>(*node));

        std::vector<IndexAnswers> answers(threadCount);
        std::latch start(threadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                answers[std::size_t(t)] = ask(index, edited, t);
            });
        for (auto &thread : threads)
            thread.join();

        for (int t = 0; t < threadCount; ++t) {
            SCOPED_TRACE(t);
            const IndexAnswers &got = answers[std::size_t(t)];
            EXPECT_TRUE(got.parents == expected.parents);
            EXPECT_TRUE(got.childRelations == expected.childRelations);
            EXPECT_TRUE(got.contentIds == expected.contentIds);
            EXPECT_TRUE(got.parentsOfEach == expected.parentsOfEach);
            EXPECT_TRUE(got.relationsOfEach == expected.relationsOfEach);
            EXPECT_TRUE(got.problemOfEach == expected.problemOfEach);
            EXPECT_TRUE(got.partialNodes == expected.partialNodes);
            EXPECT_TRUE(got.reusedParents == expected.reusedParents);
            EXPECT_TRUE(got.reusedNodes == expected.reusedNodes);
        }
        // Nothing was written into a record: its lists are still the copies' lists.
        int detached = 0;
        for (std::size_t k = 0; k < copies.size(); ++k) {
            const protocol::ServerNode &record = *nodes[qsizetype(k)];
            detached += !record.childrenIds.isSharedWith(copies[k]->childrenIds) ||
                        !record.problems.isSharedWith(copies[k]->problems);
        }
        EXPECT_EQ(detached, 0);
    }
}

}  // namespace
}  // namespace mindmap_index_threads_test
