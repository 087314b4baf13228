/*
 * Packs vectors of ints and of pointer indices into handles and unpacks them again. Storing
 * gathers statistics over the values, has a form chosen from them, and then either builds the
 * handle word directly or interns a packed record in the inherited table. Reading goes the other
 * way: decode() takes the handle apart into an Encoded, and visitInts() or visitIndices() feeds
 * the values in order to a callback that copies or compares them. Both directions share the bit
 * layout described in the header, so a change to one form must be made on both sides.
 */
#include "storage/CompressIntStorage.h"

#include "base/hash.h"
#include "storage/detail/IntCodec.h"
#include "storage/detail/VectorFamilies.h"

namespace storage {
namespace {

using namespace detail;

// A handle taken apart.
struct Encoded {
  // The kind tells which members below hold meaning: minusOne for uniform, word for single and
  // fields, data for record. The width code k is set for fields and record alone.
  enum class Kind { empty, uniform, single, fields, record };
  Kind kind = Kind::empty;
  uint32_t count = 0;
  uint32_t k = 0;
  bool delta = false;              // fields are steps (pointer vectors)
  bool minusOne = false;           // uniform: every value is -1
  uint32_t word = 0;               // the handle word of the inline forms
  const uint32_t* data = nullptr;  // record data
};

// Reads the handle word or, for a record, its header and count words, but no data. The result
// points into the record and must not outlive it.
Encoded decode(DiscreteHandle handle) {
  Encoded e;
  // Zero carries the record tag too, so it has to be caught before the switch, which would read a
  // header through a null address.
  if (handle == 0) {
    return e;
  }
  // The inline forms are 32 bits wide and a record needs just its tag bits here, so dropping the
  // upper half of the handle loses nothing.
  const uint32_t word = static_cast<uint32_t>(handle);
  switch (word & TAG_MASK) {
    case TAG_RECORD: {
      const uint32_t* h = reinterpret_cast<const uint32_t*>(handle);
      const bool longForm = (h[0] & HEADER_LONG) != 0;
      e.kind = Encoded::Kind::record;
      e.k = h[0] & HEADER_WIDTH_MASK;
      // At width 32 the data are plain indices even if the header says delta. Clearing the flag
      // here keeps visitIndices() from summing them.
      e.delta = (h[0] & HEADER_DELTA) != 0 && e.k < 5;
      e.count = longForm ? h[1] : (h[0] >> HEADER_COUNT_SHIFT) & (HEADER_SHORT_LIMIT - 1);
      e.data = h + (longForm ? 2 : 1);
      return e;
    }
    case TAG_UNIFORM:
      e.kind = Encoded::Kind::uniform;
      // The mask removes the -1 flag, which the shift brings down from bit 31 to bit 29: five
      // values of -1 give 0x80000015, shifted 0x20000005, masked 5.
      e.count = (word >> 2) & (UNIFORM_COUNT_LIMIT - 1);
      e.minusOne = (word & UNIFORM_MINUS_ONE) != 0;
      return e;
    default:
      e.word = word;
      e.count = inlineCount(word);
      // An inline vector cannot have a count of 0, since the empty vector is handle 0; the zero is
      // therefore free to mark the single-value form.
      if (e.count == 0) {
        e.kind = Encoded::Kind::single;
        e.count = 1;
        return e;
      }
      e.kind = Encoded::Kind::fields;
      e.k = inlineWidthCode(word);
      e.delta = (word & TAG_MASK) == TAG_INLINE_DELTA;
      return e;
  }
}

// Calls visit(j, value) for the stored int values in order until it answers
// false; answers whether all answered true.
template <class Visit>
bool visitInts(const Encoded& e, Visit visit) {
  // Fields arrive as raw bits of width 2^k. With k = 2 the field 1110 becomes -2.
  const auto signedField = [&visit, k = e.k](uint32_t j, uint32_t f) { return visit(j, signExtend(f, k)); };
  switch (e.kind) {
    case Encoded::Kind::empty:
      return true;
    case Encoded::Kind::uniform:
      for (uint32_t j = 0; j < e.count; ++j) {
        if (!visit(j, e.minusOne ? -1 : 0)) {
          return false;
        }
      }
      return true;
    case Encoded::Kind::single:
      // The arithmetic shift brings the sign back along with the upper 26 bits, giving values from
      // -2^25 to 2^25 - 1.
      return visit(0, static_cast<int32_t>(e.word) >> 6);
    case Encoded::Kind::fields:
      return unpackFromWord(e.word, inlineStart(e.k), e.count, e.k, signedField);
    case Encoded::Kind::record:
      break;
  }
  return unpackFields(e.data, e.count, e.k, signedField);
}

// The same for pointer indices: absolute fields, or running sums of steps.
template <class Visit>
bool visitIndices(const Encoded& e, Visit visit) {
  // The sum starts at 0, so the first step is the first index itself: steps 5, 1, 2 give the
  // indices 5, 6, 8. It lives outside the lambda because it must carry over from one field to the
  // next, which also means the fields must be visited in order.
  uint32_t sum = 0;
  const auto indexField = [&visit, &sum, delta = e.delta](uint32_t j, uint32_t f) {
    sum = delta ? sum + f : f;
    return visit(j, sum);
  };
  switch (e.kind) {
    case Encoded::Kind::empty:
      return true;
    case Encoded::Kind::uniform:
      // Pointer stores never make uniform handles; read them as int vectors do.
      for (uint32_t j = 0; j < e.count; ++j) {
        if (!visit(j, e.minusOne ? 0xffffffffu : 0u)) {
          return false;
        }
      }
      return true;
    case Encoded::Kind::single:
      // Unlike in visitInts() the shift is unsigned, or an index of 2^25 and above would come back
      // with its upper bits set.
      return visit(0, e.word >> 6);
    case Encoded::Kind::fields:
      return unpackFromWord(e.word, inlineStart(e.k), e.count, e.k, indexField);
    case Encoded::Kind::record:
      break;
  }
  return unpackFields(e.data, e.count, e.k, indexField);
}

}  // namespace

// The class adds no state of its own; the base builds the table that the records go into.
CompressIntStorage::CompressIntStorage(base::DataAllocator* allocator, uint32_t growthShift,
                                       uint32_t initialBuckets)
    : CopyIntStorage(allocator, growthShift, initialBuckets) {}

namespace {

// The handle of n >= 1 int values by the choice: field(j) gives value j (as
// a word), same(j, v) tells whether value j equals v. Both are called in
// passes over j = 0, 1, ... in order.
template <class Field, class Same>
DiscreteHandle encodeInts(RecordTable& table, uint32_t n, const Choice& choice, const IntStats& stats, uint32_t hash,
                          Field& field, Same& same) {
  switch (choice.form) {
    case Form::uniform:
      // The uniform form means all values are 0 or all are -1, so a nonzero OR can only stand for
      // -1. The count must stay below 2^29, or the shifted count would run into the flag in bit
      // 31.
      return (n << 2) | TAG_UNIFORM | (stats.orAll != 0 ? UNIFORM_MINUS_ONE : 0);
    case Form::single:
      // The shift drops the top six bits, which for a value in range merely repeat the sign: -2
      // becomes 0xffffff8e with the marker, and shifting that right by 6 gives -2 again.
      return (field(0) << 6) | SINGLE_VALUE;
    case Form::inlined:
      return packIntoWord(inlineInitial(n, choice.k, TAG_INLINE), inlineStart(choice.k), n, choice.k, field);
    case Form::record:
      break;
  }
  const uint32_t k = choice.k;
  // Compares by unpacking the candidate, so the vector need not be packed first. It reads n fields
  // of width code k and so makes sense just for data stored with the same count and width, both of
  // which the header stands for.
  const auto matches = [&](const uint32_t* data) {
    return unpackFields(data, n, k, [&](uint32_t j, uint32_t f) { return same(j, signExtend(f, k)); });
  };
  const auto write = [&](uint32_t* data) { packFields(data, n, k, field); };
  // From HEADER_SHORT_LIMIT values on, the count takes a word of its own, where decode() looks for
  // it. The hash matters to this form alone.
  return reinterpret_cast<DiscreteHandle>(table.intern(hash, recordHeader(k, false, n, hash), n >= HEADER_SHORT_LIMIT,
                                                       n, dataWordCount(n, k), matches, write));
}

}  // namespace

DiscreteHandle CompressIntStorage::store(const int32_t* values, uint32_t count, uint32_t hash) {
  // Handle 0 is the empty vector, and encodeInts() needs at least one value.
  if (count == 0) {
    return 0;
  }
  IntStats stats;
  for (uint32_t j = 0; j < count; ++j) {
    stats.add(values[j]);
  }
  auto field = [values](uint32_t j) { return static_cast<uint32_t>(values[j]); };
  auto same = [values](uint32_t j, int32_t v) { return values[j] == v; };
  return encodeInts(table, count, chooseIntEncoding(count, stats), stats, hash, field, same);
}

// The buffer needs room for storedCount(handle) values.
uint32_t CompressIntStorage::load(int32_t* out, DiscreteHandle handle) const {
  const Encoded e = decode(handle);
  visitInts(e, [out](uint32_t j, int32_t v) {
    out[j] = v;
    return true;
  });
  return e.count;
}

bool CompressIntStorage::equal(const int32_t* values, uint32_t count, DiscreteHandle handle) const {
  const Encoded e = decode(handle);
  // Testing the count first keeps the callback from reading past the end of values.
  return e.count == count && visitInts(e, [values](uint32_t j, int32_t v) { return values[j] == v; });
}

// Packs the selected entries side by side. The handle does not tell which positions they came
// from, so reading it takes the same mask again.
DiscreteHandle CompressIntStorage::storeMasked(const int32_t* values, uint32_t count, const uint32_t* mask,
                                               uint32_t maskWords, uint32_t hash) {
  const uint32_t selected = selectedCount(mask, maskWords, count);
  if (selected == 0) {
    return 0;
  }
  // The width is chosen over every entry, selected or not.
  IntStats stats;
  for (uint32_t j = 0; j < count; ++j) {
    stats.add(values[j]);
  }
  // Packing and matching each get an object of their own, so a comparison that breaks off midway
  // leaves the packing pass undisturbed.
  SelectedValues field(values, mask, maskWords, count);
  SelectedValues other(values, mask, maskWords, count);
  auto same = [&other](uint32_t j, int32_t v) { return static_cast<int32_t>(other(j)) == v; };
  // Because the statistics cover unselected entries, a uniform handle means that the whole array
  // holds one value, and equalMasked() relies on it. Values 0, 7, 0 with just the zeros selected
  // do not become uniform.
  return encodeInts(table, selected, chooseIntEncoding(selected, stats), stats, hash, field, same);
}

uint32_t CompressIntStorage::loadMasked(int32_t* out, uint32_t count, DiscreteHandle handle,
                                        const uint32_t* mask) const {
  // Positions outside the mask read as 0, and an empty handle leaves nothing but this fill.
  base::fillInts(out, count, 0);
  const Encoded e = decode(handle);
  SelectedPositions positions(mask, (count + 31) / 32, count);
  uint32_t position;
  // Uniform zeros are done after the fill. For -1 the loop runs until the mask has no position
  // left.
  if (e.kind == Encoded::Kind::uniform) {
    // -1 at every selected position.
    while (e.minusOne && positions.tryNext(&position)) {
      out[position] = -1;
    }
    return e.count;
  }
  visitInts(e, [&](uint32_t, int32_t v) {
    // If the mask has fewer positions than the handle has values, the walk ends here, yet the
    // stored count is still returned.
    if (!positions.tryNext(&position)) {
      return false;
    }
    out[position] = v;
    return true;
  });
  return e.count;
}

bool CompressIntStorage::equalMasked(const int32_t* values, uint32_t count, DiscreteHandle handle, const uint32_t* mask,
                                     uint32_t maskWords) const {
  const Encoded e = decode(handle);
  // Equal counts also ensure that the walk below asks for no value beyond the last selected one.
  if (selectedCount(mask, maskWords, count) != e.count) {
    return false;
  }
  if (e.kind == Encoded::Kind::uniform) {
    // Every entry, selected or not, holds the common value.
    return base::differsFrom(values, count, e.minusOne ? -1 : 0) == 0;
  }
  SelectedValues selected(values, mask, maskWords, count);
  return visitInts(e, [&selected](uint32_t j, int32_t v) { return static_cast<int32_t>(selected(j)) == v; });
}

DiscreteHandle CompressIntStorage::storePointers(const void* const* pointers, uint32_t count, uint32_t hash,
                                                 PointerTable pointerTable) {
  if (count == 0) {
    return 0;
  }
  uint32_t absolute = 0;
  uint32_t steps = 0;
  uint32_t previous = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t index = indexOf(pointers[j], pointerTable);
    absolute |= index;
    // The two ORs bound the widest field each form would need. Indices 3, 6, 9 give absolute 15
    // but steps 3, so two bits per field do instead of four. A drop from 5 to 3 wraps to
    // 0xfffffffe and so speaks against delta fields.
    steps |= index - previous;
    previous = index;
  }
  const Choice choice = choosePointerEncoding(count, absolute, steps);
  // At width 32 the data are the plain indices, even for delta records.
  const bool deltaFields = choice.delta && choice.k < 5;
  PointerIndices indices{pointers, pointerTable};
  PointerSteps deltas{pointers, pointerTable};
  switch (choice.form) {
    case Form::uniform:  // never chosen for pointers
    case Form::single:
      return (indices(0) << 6) | SINGLE_VALUE;
    case Form::inlined: {
      // The tag is the sole trace of which packing was used; decode() derives its delta flag from
      // it.
      const uint32_t initial = inlineInitial(count, choice.k, deltaFields ? TAG_INLINE_DELTA : TAG_INLINE);
      return deltaFields ? packIntoWord(initial, inlineStart(choice.k), count, choice.k, deltas)
                         : packIntoWord(initial, inlineStart(choice.k), count, choice.k, indices);
    }
    case Form::record:
      break;
  }
  const uint32_t k = choice.k;
  const auto matches = [&](const uint32_t* data) {
    uint32_t sum = 0;
    // Rebuilds the running sum as visitIndices() does, so the comparison is between indices
    // whichever kind of field the record holds.
    return unpackFields(data, count, k, [&](uint32_t j, uint32_t f) {
      sum = deltaFields ? sum + f : f;
      return sum == indices(j);
    });
  };
  const auto write = [&](uint32_t* data) {
    if (deltaFields) {
      packFields(data, count, k, deltas);
    } else {
      packFields(data, count, k, indices);
    }
  };
  // The header receives choice.delta, not deltaFields, so a record of width 32 can carry the flag
  // over plain indices; decode() ignores it there.
  return reinterpret_cast<DiscreteHandle>(table.intern(hash, recordHeader(k, choice.delta, count, hash),
                                                       count >= HEADER_SHORT_LIMIT, count, dataWordCount(count, k),
                                                       matches, write));
}

// The handle holds indices alone, so the pointers that come out depend on the table passed here as
// much as on the handle.
uint32_t CompressIntStorage::loadPointers(const void** out, DiscreteHandle handle, PointerTable pointerTable) const {
  const Encoded e = decode(handle);
  visitIndices(e, [&](uint32_t j, uint32_t index) {
    out[j] = pointerAt(index, pointerTable);
    return true;
  });
  return e.count;
}

bool CompressIntStorage::equalPointers(const void* const* pointers, uint32_t count, PointerTable pointerTable,
                                       DiscreteHandle handle) const {
  const Encoded e = decode(handle);
  return e.count == count &&
         visitIndices(e, [&](uint32_t j, uint32_t index) { return pointerAt(index, pointerTable) == pointers[j]; });
}

// Each stored index is the head of a chain. Every entry met along the links is written at its own
// position, so out must cover all those positions; the ones no chain reaches keep their old
// content.
void CompressIntStorage::loadLinked(const LinkedEntry** out, const LinkedEntry* entries, DiscreteHandle handle) const {
  visitIndices(decode(handle), [&](uint32_t, uint32_t index) {
    for (const LinkedEntry* entry = &entries[index]; entry != nullptr; entry = entry->link) {
      out[entry->position] = entry;
    }
    return true;
  });
}

// For a masked vector this is the number of selected entries, not the length of the array.
uint32_t CompressIntStorage::storedCount(DiscreteHandle handle) const { return decode(handle).count; }

}  // namespace storage
