/*
 * Records which channel takes priority over which in a packed bit matrix and classifies the
 * finished relation. reset() fixes the size that the other methods index by, order() adds entries
 * group by group, and complete() copies the entries of index 0 to unnamed channels. check() comes
 * last, because it extends the matrix to its closure and judges that.
 */
#include "runtime/ChannelPriorities.h"

#include <string>

#include "base/Exceptions.h"

void ChannelPriorities::reset(std::size_t channels) {
  dimension_ = channels + 1;
  // Rounds up to whole words: 5 channels give dimension 6, 36 bits and (36 + 31) / 32 = 2 words.
  bits_.assign((dimension_ * dimension_ + 31) / 32, 0);
}

void ChannelPriorities::order(const std::vector<int>& higher, const std::vector<int>& lower) {
  auto valid = [this](int index) { return index >= 0 && static_cast<std::size_t>(index) < dimension_; };
  for (int a : higher) {
    for (int b : lower) {
      if (!valid(a) || !valid(b)) {
        throw Bug("Channel priority index " + std::to_string(valid(a) ? b : a) + " outside the channel table");
      }
      set(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    }
  }
}

void ChannelPriorities::complete(const std::vector<bool>& mentioned) {
  auto isMentioned = [&mentioned](std::size_t k) { return k < mentioned.size() && mentioned[k]; };
  for (std::size_t i = 1; i < dimension_; ++i) {
    if (!isMentioned(i)) {
      continue;
    }
    // Row and column 0 are not written in these loops, as i and d start at 1. The copies
    // overwrite, so they can also clear an entry.
    const bool aboveDefault = test(i, 0);
    const bool belowDefault = test(0, i);
    for (std::size_t d = 1; d < dimension_; ++d) {
      if (isMentioned(d)) {
        continue;
      }
      assign(i, d, aboveDefault);
      assign(d, i, belowDefault);
    }
  }
}

void ChannelPriorities::assign(std::size_t a, std::size_t b, bool value) {
  const std::size_t k = a * dimension_ + b;
  if (value) {
    bits_[k / 32] |= 1u << (k % 32);
  } else {
    bits_[k / 32] &= ~(1u << (k % 32));
  }
}

// Warshall's closure: after round k, i is above j whenever a chain from i to
// j passes only through indices up to k. The rounds run on a copy whose rows
// start on word boundaries, so that "i takes every successor of k" is a row
// union of whole words.
void ChannelPriorities::close() {
  const std::size_t n = dimension_;
  const std::size_t rowWords = (n + 31) / 32;
  std::vector<uint32_t> rows(n * rowWords, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (test(i, j)) {
        rows[i * rowWords + j / 32] |= 1u << (j % 32);
      }
    }
  }
  // k must be the outermost loop: a round relies on every row already holding the chains through
  // smaller indices.
  for (std::size_t k = 0; k < n; ++k) {
    const uint32_t* rowK = &rows[k * rowWords];
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t* rowI = &rows[i * rowWords];
      if ((rowI[k / 32] & (1u << (k % 32))) != 0) {
        for (std::size_t w = 0; w < rowWords; ++w) {
          rowI[w] |= rowK[w];
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if ((rows[i * rowWords + j / 32] & (1u << (j % 32))) != 0) {
        set(i, j);
      }
    }
  }
}

ChannelPriorities::Check ChannelPriorities::check(std::size_t* first, std::size_t* second) {
  const std::size_t n = dimension_;
  close();

  // Runs before the diagonal scan because, after the closure, two indices ordered both ways are
  // each above themselves as well and would be reported without their partner.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j && test(i, j) && test(j, i)) {
        *first = i;
        *second = j;
        return Check::inconsistent;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (test(i, i)) {
      *first = i;
      *second = i;
      return Check::inconsistent;
    }
  }

  // With n = 3 and only entry (1, 0) set, index 1 is lifted to level 1 while 0 and 2 stay at 0.
  // Then 1 and 2 differ in level but are unrelated, so the answer is partial.
  std::vector<std::size_t> level(n, 0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (level[j] == level[i] && (test(i, j) || test(j, i))) {
        level[j] = i + 1;
      }
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (level[a] != level[b] && !test(a, b) && !test(b, a)) {
        return Check::partial;
      }
    }
  }
  return Check::layered;
}
