/*
 * Stores the labels of an edge, evaluates them on a state, and pools the texts and clock bit
 * arrays that many edges have in common. The setters take over the compiled expressions, and
 * computeUsedClocks later reduces the variables these read and write to one bit per clock, so it
 * has to run after the labels are in place. An absent expression is neutral throughout: no
 * synchronisation, a guard that holds, nothing read or written. The printing functions depend on
 * the process and location pointers and raise Bug when one they need is missing.
 */
#include "runtime/Edge.h"

#include <utility>

#include "base/Exceptions.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/System.h"

namespace {

void addReads(std::set<int>& into, const ExpressionRef& expression) {
  if (expression != nullptr) {
    into.insert(expression->reads.begin(), expression->reads.end());
  }
}

}  // namespace

// str() hands out a reference, so the empty text must outlive every SharedText. A function-local
// static also exists as soon as another static object asks for it.
const std::string& SharedText::noText() noexcept {
  static const std::string nothing;
  return nothing;
}

// An empty text allocates nothing and leaves text_ null. Two empty texts therefore compare equal
// yet never report shared storage.
SharedText::SharedText(std::string text) {
  if (!text.empty()) {
    text_ = new Text(std::move(text));
  }
}

// The lookup goes through a string_view, so a text already in the pool is found without allocating
// a new Text. On a miss, the set and the caller receive references to the same copy.
SharedText SharedTextPool::share(std::string text) {
  const auto found = texts_.find(std::string_view(text));
  if (found != texts_.end()) {
    return *found;
  }
  SharedText shared(std::move(text));
  texts_.insert(shared);
  return shared;
}

// An occupied second slot means both are taken. Pushing 7 and then 3 leaves {3, 7}. NONE is
// refused as an id because size() takes it for the end of the list.
void EdgeClientIds::push_front(int id) {
  if (ids_[1] != NONE || id == NONE) {
    throw Bug("An edge stands for at most two edge records, each with a number above INT32_MIN");
  }
  ids_[1] = ids_[0];
  ids_[0] = id;
}

ClockBits ClockBitsPool::share(std::vector<uint32_t> words) {
  const auto found = rows_.find(words);
  if (found != rows_.end()) {
    return found->second;
  }
  // The array is copied from words here, before the next line moves words into the map key; the
  // other order would share an emptied array.
  ClockBits bits(std::make_shared<const std::vector<uint32_t>>(words));
  rows_.emplace(std::move(words), bits);
  return bits;
}

// A model has an edge per select value of every template edge, so the edge
// keeps its members small: shared texts, ids and sets inline.
static_assert(sizeof(Edge) <= 184, "an edge takes more than 184 bytes");

Edge::Edge() = default;

Edge::~Edge() = default;

void Edge::accept(ModelVisitor& visitor) { visitor.visitEdge(*this); }

void Edge::setWeight(ExpressionRef expression, SharedText text) {
  weight = std::move(expression);
  weightText = std::move(text);
}

void Edge::setGuard(ExpressionRef discrete, ExpressionRef clocks, SharedText text) {
  guard = std::move(discrete);
  clockGuard = std::move(clocks);
  guardText = std::move(text);
}

void Edge::setUpdate(ExpressionRef expression, SharedText text) {
  update = std::move(expression);
  updateText = std::move(text);
}

void Edge::setSync(ExpressionRef expression, const std::set<int>& ids, SharedText text) {
  sync = std::move(expression);
  syncIds = ids;
  syncText = std::move(text);
}

void Edge::addClockGuard(ExpressionRef expression, const std::string& text) {
  clockGuard = ClockExpr::conjoin(clockGuard, std::move(expression));
  // Builds a new text instead of changing the old one, which other edges may share. "x > 1"
  // extended by "y < 2" reads "x > 1 && (y < 2)".
  guardText = SharedText(guardText.str() + " && (" + text + ")");
}

int32_t Edge::synchronisation(PublicState* state) const { return sync == nullptr ? 0 : sync->evaluate(state); }

bool Edge::satisfiesGuard(PublicState* state) const { return guard == nullptr || guard->evaluate(state) != 0; }

bool Edge::satisfiesClockGuard(PublicState* state) const {
  return clockGuard == nullptr || clockGuard->evaluate(state) != 0;
}

std::set<int> Edge::writtenVariables() const { return update != nullptr ? update->writes.toSet() : std::set<int>{}; }

std::set<int> Edge::readVariables() const {
  std::set<int> reads;
  addReads(reads, clockGuard);
  addReads(reads, guard);
  addReads(reads, sync);
  addReads(reads, update);
  return reads;
}

void Edge::computeUsedClocks(const System& system, ClockBitsPool* pool) {
  // Rounds up to whole words: 32 clocks take one word, 33 take two.
  std::vector<uint32_t> bits((system.clockCount() + 31) / 32, 0);
  // The expressions' own sets are read in place: an edge whose guard calls
  // functions reads many variables, and no union of them is needed here.
  auto mark = [&](const IndexSet& indices) {
    for (int index : indices) {
      // A negative number marks a variable that is not a clock, and it is skipped. Clock 37 sets
      // bit 5 of word 1.
      const int clock = system.clockNumberOf(index);
      if (clock >= 0) {
        bits[static_cast<std::size_t>(clock) / 32] |= 1u << (clock % 32);
      }
    }
  };
  for (const ExpressionRef* expression : {&clockGuard, &guard, &sync, &update}) {
    if (*expression != nullptr) {
      mark((*expression)->reads);
    }
  }
  // A clock that the update only assigns appears in no read set, so the write set is marked as
  // well.
  if (update != nullptr) {
    mark(update->writes);
  }
  usedClocks = pool != nullptr ? pool->share(std::move(bits))
                               : ClockBits(std::make_shared<const std::vector<uint32_t>>(std::move(bits)));
}

void Edge::printEdgeIds(std::ostream& out) const {
  if (process == nullptr) {
    throw Bug("Edge::printEdgeIds() of an edge that belongs to no process");
  }
  for (int id : clientIds) {
    // Ids are stored from 0 and printed from 1. An edge composed through a branchpoint prints two
    // lines, the branch first.
    out << process->pid << " " << id + 1 << "\n";
  }
}

void Edge::print(std::ostream& out, int indent) const {
  if (process == nullptr || source == nullptr || target == nullptr) {
    throw Bug("Edge::print() of an edge without its process or locations");
  }
  // A negative indent counts as 0; cast directly to size_t it would ask for an enormous string.
  const std::string tabs(indent > 0 ? static_cast<std::size_t>(indent) : 0, '\t');
  out << tabs << process->name << "." << source->name << "->" << process->name << "." << target->name << " { " << tabs
      << guardText << ", " << syncText << ", " << updateText << " }";
}

void Edge::print() const { throw Bug("Edge::print() should NOT be used !!"); }

bool isControllableTuple(Edge* const* tuple) {
  for (; *tuple != nullptr; ++tuple) {
    if (!(*tuple)->controllable) {
      return false;
    }
  }
  return true;
}

void printEdgeTuple(std::ostream& out, Edge* const* tuple) {
  for (; *tuple != nullptr; ++tuple) {
    (*tuple)->print(out, 0);
    out << "\n";
  }
}
