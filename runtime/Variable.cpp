/*
 * Gives every kind of runtime variable its storage access. A variable object holds only a
 * description (range, initial value, offset, word or clock). The values of state, meta, clock and
 * location variables live in the PublicState passed in, so one variable table serves many states,
 * while static variables keep theirs in an array per thread, indexed by slot. Setters with a range
 * check answer false and change nothing when the value lies outside it. Objects come from the heap
 * or are carved from blocks of a VariableArena, and destroy() ends both kinds, the carved flag
 * deciding how object and name are freed.
 */
#include "runtime/Variable.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "base/ThreadExit.h"
#include "runtime/PublicState.h"

namespace {
// This is 2^30 - 1 = 1073741823, the upper end of the range that inRange checks for clocks.
constexpr int32_t CLOCK_VALUE_MAX = 0x3fffffff;

// The bit is counted across the array, so element 37 gives 37 % 32 = 5 and the mask 0x20. The
// shift is unsigned so that bit 31 is well defined.
uint32_t bitMask(int bit) { return 1u << (static_cast<uint32_t>(bit) % 32); }

// The name of every variable named "": no memory of its own.
constexpr char NO_NAME[] = "";

// The result is either a heap array owned by the variable or the shared NO_NAME. Owners compare
// the address with NO_NAME before delete[], so empty names must keep going through it.
const char* copyName(std::string_view name) {
  if (name.empty()) {
    return NO_NAME;
  }
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  return copy;
}
}  // namespace

Variable::Variable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, bool constant)
    : name_(copyName(name)), initialValue(initialValue), min(min), max(max) {
  ownFlags = constant ? CONSTANT : 0;
}

Variable::~Variable() {
  // A carved name lies inside the arena block and goes with it; only a name made by copyName is
  // freed here.
  if (!carved() && name_ != NO_NAME) {
    delete[] name_;
  }
}

void Variable::adoptName(std::string_view name) {
  if (!carved() && name_ != NO_NAME) {
    delete[] name_;
  }
  ownFlags &= static_cast<uint8_t>(~CARVED);
  name_ = copyName(name);
}

void Variable::destroy() {
  if (!carved()) {
    delete this;
    return;
  }
  // The address is kept because the block is found from it after the destructor has ended the
  // object. The release comes last, since it may free the memory the object stood in.
  const void* memory = this;
  this->~Variable();
  VariableArena::releaseBlockOf(memory);
}

void Variable::setIndex(int index) {
  // Clearing first makes the variable's own index the only entry, also when it is numbered again.
  reads.clear();
  reads.insert(index);
}

int32_t Variable::getValue(PublicState*) const { return initialValue; }

bool Variable::setValue(PublicState*, int32_t) { throw Bug("Variable::setValue() should never be called."); }

bool Variable::addValue(PublicState* state, int32_t delta) {
  // Added in 64 bits, so 2147483647 + 1 gives 2147483648 and is refused instead of wrapping round.
  // A sum that fits must still pass the range check of the overriding setValue.
  const int64_t sum = static_cast<int64_t>(getValue(state)) + delta;
  if (sum < INT32_MIN || sum > INT32_MAX) {
    return false;
  }
  return setValue(state, static_cast<int32_t>(sum));
}

std::ostream& Variable::print(std::ostream& out) const { return out << index() << ":unknown\n"; }

std::ostream& operator<<(std::ostream& out, const Variable& variable) { return variable.print(out); }

StateVariable::StateVariable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, int offset)
    : Variable(initialValue, min, max, name), offset(offset) {}

int32_t StateVariable::getValue(PublicState* state) const {
  // The cast picks the const getVariables(), while setValue uses the writable one. A decorator
  // such as the modest snapshot can thus answer reads and writes from different arrays.
  return static_cast<const PublicState*>(state)->getVariables()[offset];
}

bool StateVariable::setValue(PublicState* state, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  state->getVariables()[offset] = value;
  return true;
}

std::ostream& StateVariable::print(std::ostream& out) const {
  return out << index() << ":var:" << min << ':' << max << ':' << initialValue << ':' << offset << ':' << name();
}

MetaVariable::MetaVariable(int32_t initialValue, int32_t min, int32_t max, std::string_view name, int offset)
    : Variable(initialValue, min, max, name), offset(offset) {}

int32_t MetaVariable::getValue(PublicState* state) const { return state->getMetaVariables()[offset]; }

bool MetaVariable::setValue(PublicState* state, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  state->getMetaVariables()[offset] = value;
  return true;
}

std::ostream& MetaVariable::print(std::ostream& out) const {
  return out << index() << ":meta:" << min << ':' << max << ':' << initialValue << ':' << offset << ':' << name();
}

namespace {
int32_t readBit(const int32_t* words, int word, uint32_t mask) {
  return (static_cast<uint32_t>(words[word]) & mask) != 0 ? 1 : 0;
}

void writeBit(int32_t* words, int word, uint32_t mask, int32_t value) {
  const uint32_t old = static_cast<uint32_t>(words[word]);
  // The other 31 bits of the word belong to neighbouring elements and are kept. Any non-zero value
  // sets the bit, so writing 5 reads back as 1.
  words[word] = static_cast<int32_t>(value != 0 ? old | mask : old & ~mask);
}
}  // namespace

StateBitVariable::StateBitVariable(std::string_view name, int bit, bool bitValue, int word)
    : Variable(bitValue ? 1 : 0, 0, 1, name), mask(bitMask(bit)), word(word) {}

// Packed bits are read through the writable vector: reading and writing one
// bit touch the same integer, whichever array a decorator answers.
int32_t StateBitVariable::getValue(PublicState* state) const { return readBit(state->getVariables(), word, mask); }

bool StateBitVariable::setValue(PublicState* state, int32_t value) {
  // There is no range check as in StateVariable: writeBit reduces every value to 0 or 1, so the
  // write cannot be refused.
  writeBit(state->getVariables(), word, mask, value);
  return true;
}

std::ostream& StateBitVariable::print(std::ostream& out) const {
  return out << index() << ":var:0:1:" << initialValue << ':' << word << ':' << name();
}

MetaBitVariable::MetaBitVariable(std::string_view name, int bit, bool bitValue, int word)
    : Variable(bitValue ? 1 : 0, 0, 1, name), mask(bitMask(bit)), word(word) {}

int32_t MetaBitVariable::getValue(PublicState* state) const { return readBit(state->getMetaVariables(), word, mask); }

bool MetaBitVariable::setValue(PublicState* state, int32_t value) {
  writeBit(state->getMetaVariables(), word, mask, value);
  return true;
}

std::ostream& MetaBitVariable::print(std::ostream& out) const {
  return out << index() << ":meta:0:1:" << initialValue << ':' << word << ':' << name();
}

namespace {

// Slot numbers of the static variables alive: the lowest free ones are
// reused, so that the threads' value arrays stay as long as the largest
// number of static variables alive at once. Taken and given back while
// models are compiled and destroyed, under the lock.
std::mutex staticSlotLock;
std::vector<uint32_t> freeStaticSlots;
uint32_t staticSlotsMade = 0;

// The calling thread's values of the static variables, by slot; slots at
// and beyond `capacity` read 0. Constant initialisation: reading it costs no
// initialisation test.
struct StaticValues {
  int32_t* words;
  uint32_t capacity;
};
constinit thread_local StaticValues staticValues = {nullptr, 0};

void freeStaticValues() {
  delete[] staticValues.words;
  // Capacity 0 makes a later read on this thread answer 0 instead of touching the freed array.
  staticValues = {nullptr, 0};
}

// Room for slot `slot` in the calling thread's array (new words 0).
void growStaticValues(uint32_t slot) {
  static base::ThreadExit exit(freeStaticValues);
  // Slot 0 gives 16 words and slot 16 gives 48, so the slot asked for fits with room to spare. The
  // new array is allocated before the old one is deleted, so a failed allocation leaves the values
  // intact.
  const uint32_t capacity = std::max<uint32_t>(2 * slot + 16, staticValues.capacity);
  auto* words = new int32_t[capacity]();
  std::copy(staticValues.words, staticValues.words + staticValues.capacity, words);
  delete[] staticValues.words;
  staticValues = {words, capacity};
  exit.arm();
}

uint32_t takeStaticSlot() {
  const std::lock_guard<std::mutex> guard(staticSlotLock);
  if (freeStaticSlots.empty()) {
    // Reserving before the counter moves means that a failed allocation uses up no slot number.
    freeStaticSlots.reserve(staticSlotsMade + 1);  // giving the slot back then never allocates
    return staticSlotsMade++;
  }
  // The slot given back last is handed out first.
  const uint32_t slot = freeStaticSlots.back();
  freeStaticSlots.pop_back();
  return slot;
}

}  // namespace

StaticVariable::StaticVariable(int32_t min, int32_t max, std::string_view name)
    : Variable(min, min, max, name), slot_(takeStaticSlot()) {
  try {
    if (slot_ >= staticValues.capacity) {
      growStaticValues(slot_);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the slot has to be
    // given back here.
    const std::lock_guard<std::mutex> guard(staticSlotLock);
    freeStaticSlots.push_back(slot_);
    throw;
  }
  // A reused slot may still hold the value of an earlier variable on this thread; this overwrites
  // it. Only the constructing thread's array is set.
  staticValues.words[slot_] = min;
}

StaticVariable::~StaticVariable() {
  const std::lock_guard<std::mutex> guard(staticSlotLock);
  // The push fits the capacity reserved in takeStaticSlot, so it does not allocate inside a
  // destructor.
  freeStaticSlots.push_back(slot_);
}

int32_t StaticVariable::getValue(PublicState*) const {
  return slot_ < staticValues.capacity ? staticValues.words[slot_] : 0;
}

bool StaticVariable::setValue(PublicState*, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  // A thread other than the constructing one may reach a slot for the first time here, so its
  // array grows on demand.
  if (slot_ >= staticValues.capacity) {
    growStaticValues(slot_);
  }
  staticValues.words[slot_] = value;
  return true;
}

std::ostream& StaticVariable::print(std::ostream& out) const {
  return out << index() << ":static:" << min << ':' << max << ':' << name();
}

ClockVariable::ClockVariable(std::string_view name, int clock)
    : Variable(0, 0, CLOCK_VALUE_MAX, name, true), clock(clock) {}

// A reading above the zone library's largest bound value cannot be encoded as
// a raw bound, so it is refused like a negative one.
bool ClockVariable::setValue(PublicState* state, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  state->resetClock(clock, value);
  return true;
}

std::ostream& ClockVariable::print(std::ostream& out) const {
  return out << index() << ":clock:" << clock << ':' << name();
}

LocationVariable::LocationVariable(std::string_view name, int process, const Location* location, bool urgent,
                                   bool committed)
    : Variable(0, 0, 1, name), process(process), location(location), urgent(urgent), committed(committed) {}

int32_t LocationVariable::getValue(PublicState* state) const {
  // Locations are compared by address, so a Location must stay in place as long as a variable
  // refers to it.
  return static_cast<const PublicState*>(state)->getLocation(process) == location ? 1 : 0;
}

std::ostream& LocationVariable::print(std::ostream& out) const {
  out << index() << ":location:";
  // Urgent wins when both flags are set; with neither, the field between the colons stays empty.
  if (urgent) {
    out << "urgent";
  } else if (committed) {
    out << "committed";
  }
  return out << ':' << name();
}

ConstantVariable::ConstantVariable(int32_t value) : Variable(value, value, value, std::string_view(), true) {}

std::ostream& ConstantVariable::print(std::ostream& out) const { return out << index() << ":const:" << initialValue; }

// ---- VariableArena

// The block header; the objects follow it, the names end the block.
struct VariableArena::Block {
  // Live objects carved from the block, plus one while the arena carves.
  std::size_t holders;
  // Next free byte for an object / one past the free space for names.
  char* low;
  // Objects grow up from low and names grow down from high; the block is full when the gap between
  // them is too small.
  char* high;

  static Block* make() {
    // Aligning the block to its own size is what lets of() find the header from any address inside
    // it. The count starts at 1 for the arena itself.
    void* memory = ::operator new (BLOCK_BYTES, std::align_val_t{BLOCK_BYTES});
    char* bytes = static_cast<char*>(memory);
    return new (memory) Block{1, bytes + objectStart(), bytes + BLOCK_BYTES};
  }
  static Block* of(const void* object) noexcept {
    // Clears the low address bits, which needs BLOCK_BYTES to be a power of two. With blocks of
    // 0x10000 bytes, an object at 0x520340 would lead to the header at 0x520000.
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t{BLOCK_BYTES} - 1));
  }
  static constexpr std::size_t objectStart() { return roundUp(sizeof(Block)); }
  static constexpr std::size_t roundUp(std::size_t bytes) {
    return (bytes + OBJECT_ALIGNMENT - 1) & ~(OBJECT_ALIGNMENT - 1);
  }
  void release() noexcept {
    // The count is a plain integer, so holders of one block must not be released on two threads at
    // once.
    if (--holders == 0) {
      this->~Block();
      ::operator delete (static_cast<void*>(this), std::align_val_t{BLOCK_BYTES});
    }
  }
};

VariableArena::~VariableArena() {
  if (current_ != nullptr) {
    // Drops only the arena's own hold: variables still alive keep their block, and the last one
    // destroyed frees it.
    current_->release();
  }
}

void* VariableArena::carve(std::size_t bytes, std::string_view name, const char*& carvedName) {
  const std::size_t objectBytes = Block::roundUp(bytes);
  const std::size_t need = objectBytes + name.size() + 1;
  // Even an empty block could not hold this object and name. Null tells the caller to make the
  // variable another way; nothing has changed and carvedName is not set.
  if (need > BLOCK_BYTES - Block::objectStart()) {
    return nullptr;
  }
  if (current_ == nullptr || static_cast<std::size_t>(current_->high - current_->low) < need) {
    // Made before the old block is let go, so a failed allocation leaves the arena as it was. The
    // old block's remaining space is given up.
    Block* fresh = Block::make();
    if (current_ != nullptr) {
      current_->release();
    }
    current_ = fresh;
  }
  void* object = current_->low;
  // Adding the rounded size keeps low aligned for the next object.
  current_->low += objectBytes;
  if (name.empty()) {
    carvedName = NO_NAME;
  } else {
    current_->high -= name.size() + 1;
    char* copy = current_->high;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    carvedName = copy;
  }
  // This hold is for the object about to be built, and one releaseBlockOf must balance it.
  ++current_->holders;
  return object;
}

void VariableArena::releaseBlockOf(const void* object) noexcept { Block::of(object)->release(); }
