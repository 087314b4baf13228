#include "runtime/Variable.h"

#include <utility>

#include "base/Exceptions.h"
#include "runtime/PublicState.h"

namespace {
constexpr int32_t CLOCK_VALUE_MAX = 0x3fffffff;

uint32_t bitMask(int bit) { return 1u << (static_cast<uint32_t>(bit) % 32); }
}  // namespace

Variable::Variable(int32_t initialValue, int32_t min, int32_t max, std::string name, bool constant)
    : constant(constant), initialValue(initialValue), min(min), max(max), name(std::move(name)) {}

void Variable::setIndex(int index) {
  this->index = index;
  reads.insert(index);
}

int32_t Variable::getValue(PublicState*) const { return initialValue; }

bool Variable::setValue(PublicState*, int32_t) { throw Bug("Variable::setValue() should never be called."); }

bool Variable::addValue(PublicState* state, int32_t delta) {
  const int64_t sum = static_cast<int64_t>(getValue(state)) + delta;
  if (sum < INT32_MIN || sum > INT32_MAX) {
    return false;
  }
  return setValue(state, static_cast<int32_t>(sum));
}

std::ostream& Variable::print(std::ostream& out) const { return out << index << ":unknown\n"; }

std::ostream& operator<<(std::ostream& out, const Variable& variable) { return variable.print(out); }

StateVariable::StateVariable(int32_t initialValue, int32_t min, int32_t max, std::string name, int offset)
    : Variable(initialValue, min, max, std::move(name)), offset(offset) {}

int32_t StateVariable::getValue(PublicState* state) const {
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
  return out << index << ":var:" << min << ':' << max << ':' << initialValue << ':' << offset << ':' << name;
}

MetaVariable::MetaVariable(int32_t initialValue, int32_t min, int32_t max, std::string name, int offset)
    : Variable(initialValue, min, max, std::move(name)), offset(offset) {}

int32_t MetaVariable::getValue(PublicState* state) const { return state->getMetaVariables()[offset]; }

bool MetaVariable::setValue(PublicState* state, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  state->getMetaVariables()[offset] = value;
  return true;
}

std::ostream& MetaVariable::print(std::ostream& out) const {
  return out << index << ":meta:" << min << ':' << max << ':' << initialValue << ':' << offset << ':' << name;
}

namespace {
int32_t readBit(const int32_t* words, int word, uint32_t mask) {
  return (static_cast<uint32_t>(words[word]) & mask) != 0 ? 1 : 0;
}

void writeBit(int32_t* words, int word, uint32_t mask, int32_t value) {
  const uint32_t old = static_cast<uint32_t>(words[word]);
  words[word] = static_cast<int32_t>(value != 0 ? old | mask : old & ~mask);
}
}  // namespace

StateBitVariable::StateBitVariable(std::string name, int bit, bool bitValue, int word)
    : Variable(bitValue ? 1 : 0, 0, 1, std::move(name)), mask(bitMask(bit)), word(word) {}

// Packed bits are read through the writable vector: reading and writing one
// bit touch the same integer, whichever array a decorator answers.
int32_t StateBitVariable::getValue(PublicState* state) const { return readBit(state->getVariables(), word, mask); }

bool StateBitVariable::setValue(PublicState* state, int32_t value) {
  writeBit(state->getVariables(), word, mask, value);
  return true;
}

std::ostream& StateBitVariable::print(std::ostream& out) const {
  return out << index << ":var:0:1:" << initialValue << ':' << word << ':' << name;
}

MetaBitVariable::MetaBitVariable(std::string name, int bit, bool bitValue, int word)
    : Variable(bitValue ? 1 : 0, 0, 1, std::move(name)), mask(bitMask(bit)), word(word) {}

int32_t MetaBitVariable::getValue(PublicState* state) const { return readBit(state->getMetaVariables(), word, mask); }

bool MetaBitVariable::setValue(PublicState* state, int32_t value) {
  writeBit(state->getMetaVariables(), word, mask, value);
  return true;
}

std::ostream& MetaBitVariable::print(std::ostream& out) const {
  return out << index << ":meta:0:1:" << initialValue << ':' << word << ':' << name;
}

StaticVariable::StaticVariable(int32_t min, int32_t max, std::string name)
    : Variable(min, min, max, std::move(name)), value(min) {}

bool StaticVariable::setValue(PublicState*, int32_t value) {
  if (!inRange(value)) {
    return false;
  }
  this->value = value;
  return true;
}

std::ostream& StaticVariable::print(std::ostream& out) const {
  return out << index << ":static:" << min << ':' << max << ':' << name;
}

ClockVariable::ClockVariable(std::string name, int clock)
    : Variable(0, 0, CLOCK_VALUE_MAX, std::move(name), true), clock(clock) {}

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
  return out << index << ":clock:" << clock << ':' << name;
}

LocationVariable::LocationVariable(std::string name, int process, const Location* location, bool urgent, bool committed)
    : Variable(0, 0, 1, std::move(name)), process(process), location(location), urgent(urgent), committed(committed) {}

int32_t LocationVariable::getValue(PublicState* state) const {
  return static_cast<const PublicState*>(state)->getLocation(process) == location ? 1 : 0;
}

std::ostream& LocationVariable::print(std::ostream& out) const {
  out << index << ":location:";
  if (urgent) {
    out << "urgent";
  } else if (committed) {
    out << "committed";
  }
  return out << ':' << name;
}

ConstantVariable::ConstantVariable(int32_t value) : Variable(value, value, value, std::string(), true) {}

std::ostream& ConstantVariable::print(std::ostream& out) const { return out << index << ":const:" << initialValue; }
