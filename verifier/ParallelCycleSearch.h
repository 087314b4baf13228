#pragma once
// The parallel search of the liveness checkers (ParallelCycleSearch): it
// decides on several workers that no witness exists, the case in which the
// one-thread depth-first search must explore everything.
//
// What it builds: the graph of the states the liveness chain reaches from
// the roots. Its nodes are stored states; a successor equal to a node (the
// same discrete part and the same zone matrices) becomes an edge to that
// node, any other successor a new node (and an edge to it). Every node is judged by
// the liveness detectors (deadlock or time-lock inside the property, time
// passing for ever) and expanded once. Zones are not merged by inclusion:
// a successor sent to a larger zone forgets how much time has passed, and
// cycles appear that no run goes round (in Fischer's protocol, every state
// of a process waiting for its turn would look like a lasso).
//
// Why its "no" is the one-thread search's: every valuation a run reaches
// inside the property lies in some node (the chain computes the exact
// successors before it extrapolates, and an equal successor lies in its
// node). So a run that stays in the property for ever follows an infinite
// path of the finite graph, hence meets a cycle, and a run that ends in a
// deadlock, a time-lock or an unbounded delay ends in a valuation of a
// node on which a detector answers yes. Contrapositively, a graph without
// cycles and without a node that a detector reports admits no witness, and
// the one-thread search, whose witnesses are runs, finds none. A cycle or
// a detector's report is only a candidate here (extrapolation may add
// paths that no run takes): the caller then relies on the one-thread
// search, whose answer (and trace) it gives. A "no" of this search is
// final; a "maybe" leaves the answer to the one-thread search.
//
// How it runs: one worker per thread, each with a liveness checker of its
// own whose stages expand its states (worker 0 works on the calling
// thread). The roots are the added ones, shared out by index, and the
// stored states of a reachability search's lists, which the workers share
// out and read at once; once every root has entered, the lists are
// emptied, and no worker expands a node before, so that the graph does not
// grow while the lists still hold their memory. A state is stored encoded
// (storage/StateExchange.h) and has one owner, chosen by a hash of its
// zones, so that the states sharing zones share one zone record; the owner
// keeps each discrete part once too (a record packed in as few bytes per
// word as it needs), each node as the pair of the two records' numbers,
// finds equal ones, and judges and expands its nodes (decoded one at a
// time) in the order stored. A successor of another owner is mailed,
// encoded, with the identity of its source node and the hash of its zones;
// it is stored there, with its edge (in blocks, by the worker of its
// source). Termination, stop and failures go through a ParallelSearch
// without levels (verifier/ParallelReachability.h). When every worker has
// ended, the edges are moved into one array by source, their blocks freed
// as they go, and the driver's thread removes, again and again, the nodes
// that no edge enters; nodes that remain lie on or behind a cycle. Memory
// freed on other threads (the emptied lists, the workers' node tables)
// goes back to the system before the graph and the cycle test grow, so
// that they do not add to it.
//
// Threads and ownership:
//   ParallelCycleSearch  the driver's; its roots are written before the
//                        workers start and only read while they run.
//   Worker (one per thread) its nodes, index, edges, outboxes and checker
//                        are touched by its own thread alone while the
//                        search runs; the driver reads the edges and
//                        counts after every thread has been joined. The
//                        states it decodes and expands come from its
//                        thread's pool and go back to it before it ends.
//   ParallelSearch       shared; see its header. No lock is taken on the
//                        per-state path but the inbox's on each batch.
//   root lists           read by every worker at once while the roots
//                        enter (each list by the one that claims it, an
//                        atomic counter); the last worker to end its
//                        roots calls `entered`, after which none reads them,
//                        then wakes the others (the feed's mutex and
//                        signal), which until then only store their mail.
//   cancel (run's flag)  raised by another thread of the caller, read by
//                        every worker between two states.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/Expression.h"

class AbstractJob;
class LivenessChecker;
class SymbolicState;
class System;

namespace storage {
class PassedWaitingList;
}

class ParallelCycleSearch {
 public:
  /** What a search found. */
  struct Outcome {
    /** A cycle or a detector's report: the one-thread search must decide. */
    bool candidate = false;
    /** Nodes judged and expanded, over all workers. */
    int64_t explored = 0;
    /** Nodes stored, over all workers. */
    int64_t stored = 0;
  };

  /** Adds a root (encoded at once; the state stays the caller's). */
  void addRoot(const SymbolicState& state);
  /** The roots added so far. */
  int64_t rootCount() const { return static_cast<int64_t>(rootStarts.size()); }
  /** Writes root `r` (below rootCount()) into `state`, a state of the root's system. */
  void loadRoot(int64_t r, SymbolicState& state) const;
  /** Forgets the roots (those added and the stored ones). */
  void clearRoots();
  /**
   * Takes the roots from stored states besides those added: every state of
   * the lists (not owned) in which `trigger` holds (null: every state), its
   * zone narrowed to where it does, as a query stage hands it on. The workers share the
   * lists out and read them at the same time, so the lists must stay
   * unchanged until the roots have entered. `entered` (may be empty) is
   * called once, on the thread of the worker that enters the last root,
   * when every worker has entered its roots: the lists may go then. A list
   * that cannot enumerate its states makes the outcome a candidate.
   */
  void takeRootsFrom(std::vector<storage::PassedWaitingList*> lists, Expression* trigger,
                     std::function<void()> entered);

  /**
   * Searches from the roots on the given checkers, one worker each;
   * checkers[0] works on the calling thread (it may be the caller's own
   * checker). Each checker must be prepared, with its property set; the
   * search wires it for expansion and wires it back before it returns, on
   * every way out. Worker w runs with worker index `firstIndex` + w
   * (verifier::workerIndex; the calling thread's is set back after). When
   * `cancel` (null: none) is raised, the workers stop and the outcome is a
   * candidate. The first failure of a worker (std::bad_alloc above all)
   * passes through once every worker has ended and every state has gone
   * back. Nothing is reported to any job. Roots are kept.
   */
  Outcome run(System& system, const std::vector<LivenessChecker*>& checkers, uint32_t firstIndex,
              const std::atomic<bool>* cancel) const;

 private:
  std::vector<uint32_t> rootWords;
  std::vector<std::size_t> rootStarts;
  std::vector<storage::PassedWaitingList*> rootLists;
  ExpressionRef trigger;
  std::function<void()> rootsEntered;
};
