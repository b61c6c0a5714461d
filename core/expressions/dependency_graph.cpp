// DependencyGraph: the order in which one evaluation runs a graph's expressions.
// Tested by tests/core/expressions/expression_evaluator_test.cpp.

#include "expressions/dependency_graph.h"

#include <queue>

namespace tarvo::core {

// try_emplace leaves an existing node's successors and in-degree as they are, so adding a node
// again, as addEdge does, changes nothing.
void DependencyGraph::addNode(int node) {
    successors_.try_emplace(node);
    inDegree_.try_emplace(node, 0);
}

void DependencyGraph::addEdge(int from, int to) {
    addNode(from);
    addNode(to);
    if (successors_[from].insert(to).second) ++inDegree_[to];
}

std::size_t DependencyGraph::nodeCount() const { return inDegree_.size(); }

// Works on a copy of the in-degrees, so it can be called again. Nodes on a cycle, or fed by one,
// never reach zero and are left out: with edges 0 to 1 and 1 to 0 and a lone node 2, the order is
// just [2].
std::vector<int> DependencyGraph::topologicalOrder() const {
    std::map<int, int> remaining = inDegree_;
    std::queue<int> ready;
    for (const auto& [node, degree] : remaining) {
        if (degree == 0) ready.push(node);
    }
    std::vector<int> order;
    order.reserve(remaining.size());
    while (!ready.empty()) {
        const int node = ready.front();
        ready.pop();
        order.push_back(node);
        for (const int successor : successors_.at(node)) {
            if (--remaining[successor] == 0) ready.push(successor);
        }
    }
    return order;
}

}  // namespace tarvo::core
